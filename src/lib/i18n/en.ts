// English defines the shape of every language's record: the others are
// checked against it by the compiler.
import { EN_LABELS, type BoardLabels } from '@corvane/board/labels';
import { capitalised, num } from './format.ts';

export const en = {
  appName: 'Corvane Board',
  connecting: 'Connecting to Corvane…',
  offline: 'No connection to Corvane. Retrying…',
  errorRetry: 'Try again',
  revoked: 'This screen was disconnected in Corvane.',
  noConnection: 'No connection to Corvane. Check the network and try again.',
  server: 'Server',
  updateAvailable: (v: string): string => `Update ${v} is available`,

  welcomeTitle: 'Video calls with a shared whiteboard',
  welcomeSub:
    'Sign in with your Corvane account to start or join calls. Free with every Corvane plan.',
  signInCta: 'Sign in with Corvane',
  noAccount: 'No account yet?',
  createFree: 'Create one for free',
  setupScreen: 'Set up a meeting-room screen',
  signInTitle: 'Sign in',
  email: 'Email',
  password: 'Password',
  signInButton: 'Sign in',
  backBtn: 'Back',
  forgot: 'Forgot your password?',

  enrolTitle: 'Connect this screen',
  enrolSub: "Ask your Corvane administrator for this room's screen code, then type it here.",
  enrolCode: 'Screen code',
  enrolButton: 'Connect screen',
  enrolHint: 'The code has 8 characters and is valid for 10 minutes.',

  startNow: 'Start a meeting now',
  joinCode: 'Join with a code',
  joinCodeLabel: 'Meeting code or link',
  join: 'Join',
  cancel: 'Cancel',
  todaysMeetings: 'Today in this room',
  upcomingCalls: 'Your upcoming calls',
  noMeetings: 'No meetings planned. Start one now, or join with a code.',
  live: 'Live',
  minutesLeft: (n: number): string => `${num(n)} call minutes left this month`,
  videoMinutesLeft: (n: number): string => `${num(n)} video minutes left this month`,
  belongsTo: 'This screen belongs to',
  signOut: 'Sign out',
  signedInAs: 'Signed in as',
  planLabel: (p: string): string => `${capitalised(p)} plan`,
  aiPaid: 'Live subtitles, AI Notes and live translation come with paid plans.',
  seePlans: 'See plans',

  board: 'Board',
  screenShare: 'Shared screen',
  mic: 'Microphone',
  micOff: 'Microphone off',
  cam: 'Camera',
  camOff: 'Camera off',
  showBoard: 'Show board',
  showShare: 'Show shared screen',
  leave: 'Leave',
  endAll: 'End for everyone',
  endConfirm: 'End the call for everyone?',
  endSure: 'Ends the call for everyone, on every screen and phone.',
  scanToJoin: 'Scan to join',
  people: (n: number): string => (n === 1 ? '1 person' : `${num(n)} people`),
  you: 'This room',
  youLabel: 'you',
  endsIn: (m: number): string => `ends in ${num(m)} min`,
  callEnded: 'The call has ended.',
  stageFault: "The board or the shared screen couldn't be shown. The call goes on.",
  appFault: 'Something went wrong on this screen.',
  callOpenFault: "The call couldn't be shown on this screen.",

  // Carried for completeness; no screen shows these at present.
  back: 'Back to the room',
  includedHere: 'Included',
  host: 'Host',

  ai: {
    cc: 'Subtitles',
    ccStart: 'Start subtitles',
    ccStop: 'Stop subtitles',
    ccReadIn: 'Show subtitles in',
    ccHide: 'Hide subtitles',
    ccNote: 'Everyone speaks their own language. Each screen and each person reads in theirs.',
    ccHostOnly: 'The host starts subtitles for the whole call.',
    notes: 'AI Notes',
    notesStart: 'Start AI Notes',
    notesStop: 'Stop AI Notes',
    notesOn: 'AI Notes on',
    notesPaused: 'paused while muted',
    notesNote:
      'Writes down what is said and drafts the summary. You review it before it goes to anyone.',
    notesAsk: 'The host is taking AI Notes. Include what is said in this room?',
    capAsk:
      'The host started live subtitles. Show what is said in this room as subtitles for the others?',
    include: 'Include this room',
    notThis: 'Not this room',
    declined: "This room isn't included",
    voice: 'Live translation',
    voiceStart: 'Start live translation',
    voiceStop: 'Stop live translation',
    voiceNote:
      'What is said in this room is spoken to the others in their own language, in the voice recorded for this Corvane account. Subtitles start with it.',
    voiceOnly: 'Others hear only the translation',
    voiceOn: 'Live translation on',
    voiceLeft: (n: number): string => `${num(n)} min of AI Voice left this month`,
    noVoice:
      'No voice is recorded for this Corvane account yet. Record it in Corvane under Settings, AI Voice, then try again.',
    noVoiceMinutes: "This month's AI Voice minutes are used up.",
    hearTitle: 'Live translation',
    hearAsk:
      'The host is speaking with live translation. Which language do you want to hear? English plays until you choose.',
    hearIn: (l: string): string => `Hearing in ${l}`,
    hearChange: 'Change',
    voiceHear: 'Hear the host translated',
    voiceListening: (l: string): string => `Hearing the host in ${l}`,
    unavailable: "AI isn't available for this call.",
    error: "AI couldn't connect. Trying again.",
    limit: 'The AI allowance for this month is used up.',
    privacy:
      'Speech is transcribed in the EU (Soniox) and summarised by Claude (Anthropic). Audio is never stored.',
    ok: 'OK',
    // Not shown by any screen at present.
    notesConnecting: 'connecting',
    change: 'Include it',
  },

  // The board's own English words, with the page number written as this language writes numbers.
  board_: {
    ...EN_LABELS,
    page: (p: number, n: number): string => `Page ${num(p)} of ${num(n)}`,
  } satisfies BoardLabels,
};

/** The record of one screen language; its shape is the English record's. */
export type Texts = typeof en;
