// The room service as every caller sees it: its records, paths, credential
// rule, participant token, error and client.
export * from './contracts.ts';
export * from './ai.ts';
export * from './credential.ts';
export * from './errors.ts';
export * from './routes.ts';
export * from './participant.ts';
export * from './client.ts';
export * from './ai-live.ts';
