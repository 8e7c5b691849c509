import { describe, expect, it } from 'vitest';
import {
  CAPTION_TEXT_MAX,
  MAX_PAYLOAD_BYTES,
  encodeCaption,
  isReliable,
  parseCaptionMessage,
  type Caption,
} from './message.ts';

const bytes = (text: string) => new TextEncoder().encode(text);
const json = (value: unknown) => bytes(JSON.stringify(value));
const ADA = { identity: 'p1', name: 'Ada' };
const CAPTION: Caption = { o: 'Hallo zu', z: 'Hallo', ol: 'de', f: false, u: 3 };

describe('captions message', () => {
  it('goes out as UTF-8 JSON with its members in order, lossy unless it ends a sentence', () => {
    expect(new TextDecoder().decode(encodeCaption(CAPTION))).toBe(
      '{"o":"Hallo zu","z":"Hallo","ol":"de","f":false,"u":3}',
    );
    expect(isReliable(CAPTION)).toBe(false);
    expect(isReliable({ ...CAPTION, f: true })).toBe(true);
  });

  it('comes back as the same caption with its speaker', () => {
    expect(parseCaptionMessage(encodeCaption(CAPTION), ADA)).toEqual({
      id: 'p1',
      name: 'Ada',
      caption: CAPTION,
    });
  });

  it.each([
    ['an empty name', { identity: 'p1', name: '' }],
    ['no name', { identity: 'p1' }],
  ])('a sender with %s is shown by identity', (_n, sender) => {
    expect(parseCaptionMessage(encodeCaption(CAPTION), sender)?.name).toBe('p1');
  });

  it('keeps the last 1000 characters of each text and reads odd optional members plainly', () => {
    const long = `${'a'.repeat(500)}${'b'.repeat(CAPTION_TEXT_MAX)}`;
    const parsed = parseCaptionMessage(json({ o: long, z: long, ol: 7, f: 'yes', u: 0 }), ADA);
    expect(parsed?.caption).toEqual({
      o: 'b'.repeat(CAPTION_TEXT_MAX),
      z: 'b'.repeat(CAPTION_TEXT_MAX),
      ol: null,
      f: false,
      u: 0,
    });
  });

  it.each([
    ['no sender', encodeCaption(CAPTION), undefined],
    ['a sender without identity', encodeCaption(CAPTION), { identity: '' }],
    ['no u', json({ o: 'a', z: 'a', ol: null, f: false }), ADA],
    ['u as text', json({ o: 'a', z: 'a', ol: null, f: false, u: '1' }), ADA],
    ['a number in z', json({ o: 'a', z: 5, ol: null, f: false, u: 1 }), ADA],
    ['no o', json({ z: 'a', ol: null, f: false, u: 1 }), ADA],
    ['bad JSON', bytes('{"o":"a","z":'), ADA],
    ['JSON that is not an object', json(['a', 'a', null, false, 1]), ADA],
    ['JSON null', bytes('null'), ADA],
    ['bytes that are not UTF-8', new Uint8Array([0x7b, 0xff, 0xfe, 0x7d]), ADA],
    ['an empty payload', new Uint8Array(), ADA],
    [
      'a huge payload',
      json({ o: 'a'.repeat(MAX_PAYLOAD_BYTES), z: 'a', ol: null, f: false, u: 1 }),
      ADA,
    ],
  ])('is ignored with %s', (_n, payload, sender) => {
    expect(parseCaptionMessage(payload, sender)).toBeNull();
  });
});
