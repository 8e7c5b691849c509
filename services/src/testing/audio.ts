// What ffprobe makes of audio bytes: proof that a player's decoder can read them.
import { runTool } from '../voice/tools.ts';

export interface Probed {
  codec: string | undefined;
  durationMs: number;
}

export async function probeAudio(bytes: Buffer): Promise<Probed> {
  const out = await runTool({
    command: 'ffprobe',
    args: ['-v', 'error', '-show_entries', 'stream=codec_name:format=duration', '-of', 'json', '-'],
    input: bytes,
    timeoutMs: 10_000,
    maxOutput: 64 * 1024,
  });
  const json = JSON.parse(out.toString('utf8')) as {
    streams?: { codec_name?: string }[];
    format?: { duration?: string };
  };
  return {
    codec: json.streams?.[0]?.codec_name,
    durationMs: Math.round(Number(json.format?.duration ?? 0) * 1000),
  };
}
