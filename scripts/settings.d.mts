export interface BuildSettings {
  preset: string;
  productName: string;
  version: string;
  appId: string;
  shellOrigin: string;
  apiBase: string;
  siteRoot: string;
  boardOrigin: string;
  conferenceOrigins: string[];
  speechOrigins: string[];
}
export function resolveSettings(env?: Record<string, string | undefined>): BuildSettings;
