// The contributor's identity: 128 random bits as four 32-bit words w0..w3,
// kept in the text form of the desktop's uuid.txt: each word as eight
// upper-case hexadecimal digits, joined by hyphens, 35 characters. The
// words lie in memory little-endian, so the first random byte gives the
// last two digits of the first group.

import * as storage from './storage.js';

export const UUID_TEXT_LENGTH = 35;

export function formatUuid(words) {
  return words.map((w) => (w >>> 0).toString(16).toUpperCase().padStart(8, '0')).join('-');
}

// Sixteen bytes from the browser's cryptographic random source.
export function generateUuid() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  const view = new DataView(bytes.buffer);
  return formatUuid([0, 1, 2, 3].map((i) => view.getUint32(4 * i, true)));
}

const SPACE = ' \t\n\v\f\r';
const hexValue = (c) => (c === undefined ? -1 : '0123456789abcdef'.indexOf(c.toLowerCase()));

// Reads a uuid.txt text as the desktop does (the C library's formatted
// input with "%08X-%08X-%08X-%08X"): each group after optional white space,
// at most eight characters of an optional sign, an optional 0x and hex
// digits in either case; each hyphen right after its group; anything after
// the fourth group ignored. Returns the 35-character form, or null when
// fewer than four groups convert.
export function parseUuid(text) {
  let i = 0;
  const words = [];
  for (let g = 0; g < 4; g++) {
    if (g > 0) {
      if (text[i] !== '-') return null;
      i++;
    }
    while (i < text.length && SPACE.includes(text[i])) i++;
    const end = i + 8;
    let negative = false;
    if (text[i] === '+' || text[i] === '-') {
      negative = text[i] === '-';
      i++;
    }
    if (text[i] === '0' && (text[i + 1] === 'x' || text[i + 1] === 'X') && i + 2 < end &&
        hexValue(text[i + 2]) >= 0)
      i += 2;
    let value = 0;
    let digits = 0;
    for (; i < end && hexValue(text[i]) >= 0; i++, digits++) value = value * 16 + hexValue(text[i]);
    if (digits === 0) return null;
    words.push(negative ? (0x100000000 - value) % 0x100000000 : value);
  }
  return formatUuid(words);
}

// The identity kept in storage; made and stored on the first visit.
// Returns { uuid, created }.
export async function loadOrCreateIdentity() {
  const kept = await storage.loadUuid();
  if (typeof kept === 'string' && parseUuid(kept) === kept) return { uuid: kept, created: false };
  const uuid = generateUuid();
  await storage.saveUuid(uuid);
  return { uuid, created: true };
}

// Offers the identity as a file "uuid.txt" to download: the text form, no
// line break, as the desktop writes it.
export function exportIdentity(uuid) {
  const url = URL.createObjectURL(new Blob([uuid], { type: 'text/plain' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = 'uuid.txt';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Takes an identity from a uuid.txt text (a file's contents or pasted
// text) and keeps it. Returns the identity's text form, or null, keeping
// the old one, when the text is malformed.
export async function importIdentity(text) {
  const uuid = parseUuid(text);
  if (uuid === null) return null;
  await storage.saveUuid(uuid);
  return uuid;
}
