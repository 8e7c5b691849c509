// What ffprobe and ffmpeg make of audio bytes: proof that a player's decoder can read them.
import { runTool } from '../voice/tools.ts';

export interface Probed {
  codec: string | undefined;
  /** The length of the decoded sound. */
  durationMs: number;
}

const RATE = 16_000;

export async function probeAudio(bytes: Buffer): Promise<Probed> {
  const out = await runTool({
    command: 'ffprobe',
    args: ['-v', 'error', '-show_entries', 'stream=codec_name', '-of', 'json', '-'],
    input: bytes,
    timeoutMs: 10_000,
    maxOutput: 64 * 1024,
  });
  const json = JSON.parse(out.toString('utf8')) as { streams?: { codec_name?: string }[] };
  // A stream read from a pipe has no length in its header: decode it all and count.
  const pcm = await runTool({
    command: 'ffmpeg',
    args: ['-v', 'error', '-i', 'pipe:0', '-f', 's16le', '-ac', '1', '-ar', `${RATE}`, 'pipe:1'],
    input: bytes,
    timeoutMs: 10_000,
    maxOutput: 64 * 1024 * 1024,
  });
  return {
    codec: json.streams?.[0]?.codec_name,
    durationMs: Math.round((pcm.length / 2 / RATE) * 1000),
  };
}
