// Every text the screens show, one record per screen language. The English
// record defines the shape; the Turkish and German records are checked
// against it by the compiler, so a missing or extra key is a build error and
// there is never a fallback from one language to another.
import type { BoardLabels } from '@corvane/board/labels';

/** A screen language. */
export type Lang = 'en' | 'tr' | 'de';

/** Numbers in texts: plain decimal digits, no grouping separator. */
const num = (n: number): string => String(n);

/** The plan name with its first character upper-cased and the rest left as it is. */
function capitalised(plan: string): string {
  const first = plan.codePointAt(0);
  if (first === undefined) return plan;
  const head = String.fromCodePoint(first);
  return head.toUpperCase() + plan.slice(head.length);
}

const en = {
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

  board_: {
    board: 'Board',
    inkInk: 'White pen',
    inkMark: 'Highlighter',
    inkGood: 'Green pen',
    inkWarn: 'Red pen',
    thin: 'Thin',
    thick: 'Thick',
    text: 'Text',
    typeHere: 'Type here',
    undo: 'Undo',
    clear: 'Clear page',
    pages: 'Pages',
    page: (p: number, n: number): string => `Page ${num(p)} of ${num(n)}`,
    newPage: 'New page',
    live: 'Live',
    offline: 'Offline – keeps your drawing',
    connecting: 'Connecting…',
    lock: 'Lock drawing',
    unlock: 'Let everyone draw',
    lockedNote: 'Only the host is drawing',
  } satisfies BoardLabels,
};

/** The record of one screen language; its shape is the English record's. */
export type Texts = typeof en;

const tr = {
  appName: 'Corvane Board',
  connecting: "Corvane'a bağlanılıyor…",
  offline: "Corvane'a bağlantı yok. Yeniden deneniyor…",
  errorRetry: 'Tekrar dene',
  revoked: 'Bu ekranın Corvane bağlantısı kaldırıldı.',
  noConnection: "Corvane'a bağlanılamadı. Ağ bağlantısını kontrol edip tekrar deneyin.",
  server: 'Sunucu',
  updateAvailable: (v: string): string => `${v} güncellemesi hazır`,

  welcomeTitle: 'Ortak beyaz tahtalı görüntülü görüşmeler',
  welcomeSub:
    'Görüşme başlatmak veya katılmak için Corvane hesabınızla giriş yapın. Tüm Corvane planlarında ücretsiz.',
  signInCta: 'Corvane ile giriş yap',
  noAccount: 'Hesabınız yok mu?',
  createFree: 'Ücretsiz oluşturun',
  setupScreen: 'Toplantı odası ekranı olarak kur',
  signInTitle: 'Giriş yap',
  email: 'E-posta',
  password: 'Şifre',
  signInButton: 'Giriş yap',
  backBtn: 'Geri',
  forgot: 'Şifrenizi mi unuttunuz?',

  enrolTitle: 'Bu ekranı bağlayın',
  enrolSub: 'Bu odanın ekran kodunu Corvane yöneticinizden isteyin ve buraya yazın.',
  enrolCode: 'Ekran kodu',
  enrolButton: 'Ekranı bağla',
  enrolHint: 'Kod 8 karakterdir ve 10 dakika geçerlidir.',

  startNow: 'Şimdi toplantı başlat',
  joinCode: 'Kodla katıl',
  joinCodeLabel: 'Toplantı kodu veya bağlantısı',
  join: 'Katıl',
  cancel: 'Vazgeç',
  todaysMeetings: 'Bugün bu odada',
  upcomingCalls: 'Yaklaşan görüşmeleriniz',
  noMeetings: 'Planlanmış toplantı yok. Şimdi başlatın veya kodla katılın.',
  live: 'Canlı',
  minutesLeft: (n: number): string => `Bu ay ${num(n)} görüşme dakikası kaldı`,
  videoMinutesLeft: (n: number): string => `Bu ay ${num(n)} görüntülü dakika kaldı`,
  belongsTo: 'Bu ekranın sahibi',
  signOut: 'Çıkış yap',
  signedInAs: 'Giriş yapan:',
  planLabel: (p: string): string => `${capitalised(p)} planı`,
  aiPaid: 'Canlı altyazı, AI Notları ve canlı çeviri ücretli planlarda.',
  seePlans: 'Planları gör',

  board: 'Tahta',
  screenShare: 'Paylaşılan ekran',
  mic: 'Mikrofon',
  micOff: 'Mikrofon kapalı',
  cam: 'Kamera',
  camOff: 'Kamera kapalı',
  showBoard: 'Tahtayı göster',
  showShare: 'Paylaşılan ekranı göster',
  leave: 'Ayrıl',
  endAll: 'Herkes için bitir',
  endConfirm: 'Görüşme herkes için bitirilsin mi?',
  endSure: 'Görüşmeyi tüm ekranlarda ve telefonlarda herkes için bitirir.',
  scanToJoin: 'Katılmak için tarayın',
  people: (n: number): string => `${num(n)} kişi`,
  you: 'Bu oda',
  youLabel: 'siz',
  endsIn: (m: number): string => `${num(m)} dk sonra biter`,
  callEnded: 'Görüşme sona erdi.',
  stageFault: 'Tahta veya paylaşılan ekran gösterilemedi. Görüşme devam ediyor.',
  appFault: 'Bu ekranda bir sorun oluştu.',

  back: 'Odaya dön',
  includedHere: 'Dahil',
  host: 'Ev sahibi',

  ai: {
    cc: 'Altyazı',
    ccStart: 'Altyazıyı başlat',
    ccStop: 'Altyazıyı durdur',
    ccReadIn: 'Altyazı dili',
    ccHide: 'Altyazıyı gizle',
    ccNote: 'Herkes kendi dilinde konuşur. Her ekran ve her kişi kendi dilinde okur.',
    ccHostOnly: 'Altyazıyı ev sahibi tüm görüşme için başlatır.',
    notes: 'AI Notları',
    notesStart: 'AI Notlarını başlat',
    notesStop: 'AI Notlarını durdur',
    notesOn: 'AI Notları açık',
    notesPaused: 'sessizdeyken duraklatıldı',
    notesNote:
      'Konuşulanları yazar ve özeti hazırlar. Özet kimseye gitmeden önce siz kontrol edersiniz.',
    notesAsk: 'Ev sahibi AI Notları alıyor. Bu odada konuşulanlar dahil edilsin mi?',
    capAsk:
      'Ev sahibi canlı altyazıyı başlattı. Bu odada konuşulanlar diğerlerine altyazı olarak gösterilsin mi?',
    include: 'Bu odayı dahil et',
    notThis: 'Bu oda hariç',
    declined: 'Bu oda dahil değil',
    voice: 'Canlı çeviri',
    voiceStart: 'Canlı çeviriyi başlat',
    voiceStop: 'Canlı çeviriyi durdur',
    voiceNote:
      'Bu odada söylenenler, diğerlerine kendi dillerinde, bu Corvane hesabı için kaydedilmiş sesle okunur. Altyazı da birlikte başlar.',
    voiceOnly: 'Diğerleri yalnızca çeviriyi duysun',
    voiceOn: 'Canlı çeviri açık',
    voiceLeft: (n: number): string => `Bu ay ${num(n)} dk AI Voice kaldı`,
    noVoice:
      "Bu Corvane hesabı için henüz ses kaydedilmedi. Corvane'ta Ayarlar, AI Voice bölümünden kaydedip tekrar deneyin.",
    noVoiceMinutes: 'Bu ayın AI Voice dakikaları doldu.',
    hearTitle: 'Canlı çeviri',
    hearAsk:
      'Ev sahibi canlı çeviriyle konuşuyor. Hangi dilde duymak istersiniz? Seçene kadar İngilizce çalar.',
    hearIn: (l: string): string => `Dinlenen dil: ${l}`,
    hearChange: 'Değiştir',
    voiceHear: 'Ev sahibini çeviriyle dinle',
    voiceListening: (l: string): string => `Ev sahibi ${l} dinleniyor`,
    unavailable: 'Bu görüşmede AI kullanılamıyor.',
    error: 'AI bağlanamadı. Yeniden deneniyor.',
    limit: 'Bu ayın AI hakkı doldu.',
    privacy:
      "Konuşmalar AB'de (Soniox) yazıya dökülür ve Claude (Anthropic) tarafından özetlenir. Ses asla saklanmaz.",
    ok: 'Tamam',
    notesConnecting: 'bağlanıyor',
    change: 'Dahil et',
  },

  board_: {
    board: 'Tahta',
    inkInk: 'Beyaz kalem',
    inkMark: 'Fosforlu kalem',
    inkGood: 'Yeşil kalem',
    inkWarn: 'Kırmızı kalem',
    thin: 'İnce',
    thick: 'Kalın',
    text: 'Metin',
    typeHere: 'Buraya yazın',
    undo: 'Geri al',
    clear: 'Sayfayı temizle',
    pages: 'Sayfalar',
    page: (p: number, n: number): string => `Sayfa ${num(p)} / ${num(n)}`,
    newPage: 'Yeni sayfa',
    live: 'Canlı',
    offline: 'Çevrimdışı – çiziminiz korunur',
    connecting: 'Bağlanıyor…',
    lock: 'Çizimi kilitle',
    unlock: 'Herkes çizebilsin',
    lockedNote: 'Yalnızca ev sahibi çiziyor',
  },
} satisfies Texts;

const de = {
  appName: 'Corvane Board',
  connecting: 'Verbindung zu Corvane…',
  offline: 'Keine Verbindung zu Corvane. Neuer Versuch…',
  errorRetry: 'Erneut versuchen',
  revoked: 'Dieser Bildschirm wurde in Corvane getrennt.',
  noConnection: 'Keine Verbindung zu Corvane. Bitte Netzwerk prüfen und erneut versuchen.',
  server: 'Server',
  updateAvailable: (v: string): string => `Update ${v} ist verfügbar`,

  welcomeTitle: 'Videoanrufe mit gemeinsamem Whiteboard',
  welcomeSub:
    'Melden Sie sich mit Ihrem Corvane-Konto an, um Anrufe zu starten oder beizutreten. Kostenlos mit jedem Corvane-Tarif.',
  signInCta: 'Mit Corvane anmelden',
  noAccount: 'Noch kein Konto?',
  createFree: 'Kostenlos erstellen',
  setupScreen: 'Als Besprechungsraum-Bildschirm einrichten',
  signInTitle: 'Anmelden',
  email: 'E-Mail',
  password: 'Passwort',
  signInButton: 'Anmelden',
  backBtn: 'Zurück',
  forgot: 'Passwort vergessen?',

  enrolTitle: 'Diesen Bildschirm verbinden',
  enrolSub:
    'Fragen Sie Ihre Corvane-Administration nach dem Bildschirmcode dieses Raums und geben Sie ihn hier ein.',
  enrolCode: 'Bildschirmcode',
  enrolButton: 'Bildschirm verbinden',
  enrolHint: 'Der Code hat 8 Zeichen und gilt 10 Minuten.',

  startNow: 'Jetzt Meeting starten',
  joinCode: 'Mit Code beitreten',
  joinCodeLabel: 'Meeting-Code oder Link',
  join: 'Beitreten',
  cancel: 'Abbrechen',
  todaysMeetings: 'Heute in diesem Raum',
  upcomingCalls: 'Ihre nächsten Anrufe',
  noMeetings: 'Keine Meetings geplant. Starten Sie eines oder treten Sie mit einem Code bei.',
  live: 'Live',
  minutesLeft: (n: number): string => `Noch ${num(n)} Gesprächsminuten in diesem Monat`,
  videoMinutesLeft: (n: number): string => `Noch ${num(n)} Videominuten in diesem Monat`,
  belongsTo: 'Dieser Bildschirm gehört',
  signOut: 'Abmelden',
  signedInAs: 'Angemeldet als',
  planLabel: (p: string): string => `Tarif ${capitalised(p)}`,
  aiPaid: 'Live-Untertitel, AI Notes und Live-Übersetzung gibt es in den bezahlten Tarifen.',
  seePlans: 'Tarife ansehen',

  board: 'Tafel',
  screenShare: 'Geteilter Bildschirm',
  mic: 'Mikrofon',
  micOff: 'Mikrofon aus',
  cam: 'Kamera',
  camOff: 'Kamera aus',
  showBoard: 'Tafel zeigen',
  showShare: 'Geteilten Bildschirm zeigen',
  leave: 'Verlassen',
  endAll: 'Für alle beenden',
  endConfirm: 'Gespräch für alle beenden?',
  endSure: 'Beendet das Gespräch für alle, auf jedem Bildschirm und Telefon.',
  scanToJoin: 'Zum Beitreten scannen',
  people: (n: number): string => (n === 1 ? '1 Person' : `${num(n)} Personen`),
  you: 'Dieser Raum',
  youLabel: 'Sie',
  endsIn: (m: number): string => `endet in ${num(m)} Min.`,
  callEnded: 'Das Gespräch ist beendet.',
  stageFault:
    'Die Tafel oder der geteilte Bildschirm konnte nicht angezeigt werden. Das Gespräch läuft weiter.',
  appFault: 'Auf diesem Bildschirm ist ein Fehler aufgetreten.',

  back: 'Zurück zum Raum',
  includedHere: 'Einbezogen',
  host: 'Gastgeber',

  ai: {
    cc: 'Untertitel',
    ccStart: 'Untertitel starten',
    ccStop: 'Untertitel beenden',
    ccReadIn: 'Untertitel anzeigen auf',
    ccHide: 'Untertitel ausblenden',
    ccNote:
      'Alle sprechen ihre eigene Sprache. Jeder Bildschirm und jede Person liest in der eigenen.',
    ccHostOnly: 'Der Gastgeber startet die Untertitel für das ganze Gespräch.',
    notes: 'AI Notes',
    notesStart: 'AI Notes starten',
    notesStop: 'AI Notes beenden',
    notesOn: 'AI Notes an',
    notesPaused: 'pausiert, Mikrofon aus',
    notesNote:
      'Schreibt mit und entwirft die Zusammenfassung. Sie prüfen sie, bevor sie jemand bekommt.',
    notesAsk: 'Der Gastgeber nutzt AI Notes. Soll das Gesagte in diesem Raum einbezogen werden?',
    capAsk:
      'Der Gastgeber hat Live-Untertitel gestartet. Soll das Gesagte in diesem Raum für die anderen untertitelt werden?',
    include: 'Diesen Raum einbeziehen',
    notThis: 'Diesen Raum nicht',
    declined: 'Dieser Raum ist nicht einbezogen',
    voice: 'Live-Übersetzung',
    voiceStart: 'Live-Übersetzung starten',
    voiceStop: 'Live-Übersetzung beenden',
    voiceNote:
      'Was in diesem Raum gesagt wird, hören die anderen in ihrer Sprache, mit der für dieses Corvane-Konto aufgenommenen Stimme. Untertitel starten mit.',
    voiceOnly: 'Andere hören nur die Übersetzung',
    voiceOn: 'Live-Übersetzung an',
    voiceLeft: (n: number): string => `Noch ${num(n)} Min. AI Voice in diesem Monat`,
    noVoice:
      'Für dieses Corvane-Konto ist noch keine Stimme aufgenommen. In Corvane unter Einstellungen, AI Voice aufnehmen und erneut versuchen.',
    noVoiceMinutes: 'Die AI-Voice-Minuten dieses Monats sind aufgebraucht.',
    hearTitle: 'Live-Übersetzung',
    hearAsk:
      'Der Gastgeber spricht mit Live-Übersetzung. In welcher Sprache möchten Sie zuhören? Bis zur Auswahl läuft Englisch.',
    hearIn: (l: string): string => `Zu hören auf ${l}`,
    hearChange: 'Ändern',
    voiceHear: 'Gastgeber übersetzt hören',
    voiceListening: (l: string): string => `Gastgeber auf ${l}`,
    unavailable: 'AI ist für dieses Gespräch nicht verfügbar.',
    error: 'AI konnte nicht verbinden. Neuer Versuch.',
    limit: 'Das AI-Kontingent dieses Monats ist aufgebraucht.',
    privacy:
      'Sprache wird in der EU transkribiert (Soniox) und von Claude (Anthropic) zusammengefasst. Audio wird nie gespeichert.',
    ok: 'OK',
    notesConnecting: 'verbindet',
    change: 'Einbeziehen',
  },

  board_: {
    board: 'Tafel',
    inkInk: 'Weißer Stift',
    inkMark: 'Textmarker',
    inkGood: 'Grüner Stift',
    inkWarn: 'Roter Stift',
    thin: 'Dünn',
    thick: 'Dick',
    text: 'Text',
    typeHere: 'Hier tippen',
    undo: 'Rückgängig',
    clear: 'Seite leeren',
    pages: 'Seiten',
    page: (p: number, n: number): string => `Seite ${num(p)} von ${num(n)}`,
    newPage: 'Neue Seite',
    live: 'Live',
    offline: 'Offline – Ihre Zeichnung bleibt',
    connecting: 'Verbinde…',
    lock: 'Zeichnen sperren',
    unlock: 'Alle dürfen zeichnen',
    lockedNote: 'Nur der Gastgeber zeichnet',
  },
} satisfies Texts;

/** The screen texts of every language. */
export const TEXTS: Readonly<Record<Lang, Texts>> = { en, tr, de };

/** Exactly "tr" and "de" pick Turkish and German; everything else, absent included, English. */
export function langOf(code?: string | null): Lang {
  return code === 'tr' || code === 'de' ? code : 'en';
}

/** Languages in which subtitles can be read and live translation heard, in display order. */
export const CAP_LANGS = ['en', 'tr', 'de', 'nl', 'ru', 'bg', 'es', 'ar', 'zh'] as const;
export type CapLang = (typeof CAP_LANGS)[number];

/** Each subtitle language's name in its own language and script, whatever the screen language. */
export const LANG_NAMES: Readonly<Record<CapLang, string>> = {
  en: 'English',
  tr: 'Türkçe',
  de: 'Deutsch',
  nl: 'Nederlands',
  ru: 'Русский',
  bg: 'Български',
  es: 'Español',
  ar: 'العربية',
  zh: '中文',
};

/** The name of a language, or its code when it has no name here. */
export function langName(code: string): string {
  return Object.hasOwn(LANG_NAMES, code) ? LANG_NAMES[code as CapLang] : code;
}
