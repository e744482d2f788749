// The exchange with the contest server, as the desktop makes it, to the
// page's own origin: the upload (POST / with the "Uuid" header and the
// table's 139,216 bytes as application/octet-stream) and the download
// (GET /, status 200 only, 139,216 body bytes) with its keep-the-better
// merge. A failed upload changes nothing, and the download runs after it
// all the same; a failed download changes no record.

import { TABLE_BYTES, mergeTable } from './records.js';

// The desktop's failure texts, word for word.
export const UPLOAD_FAILED = 'Не могу отправить данные на сервер!\nВы сейчас подключены к Интернету?';
export const DOWNLOAD_FAILED = 'Не могу получить данные от сервера!\nВы сейчас подключены к Интернету?';

// How long an exchange may wait with nothing arriving: the desktop's
// socket timeouts.
const UPLOAD_WAIT_MS = 60000;
const DOWNLOAD_WAIT_MS = 10000;

// A fetch whose every wait is bounded: it is aborted when `waitMs` pass
// with no answer or no body bytes. `watch(reader)` reads the body and
// calls `kick()` at each piece.
function watchdog(waitMs) {
  const controller = new AbortController();
  let timer = null;
  const kick = () => {
    clearTimeout(timer);
    timer = setTimeout(() => controller.abort(), waitMs);
  };
  const stop = () => clearTimeout(timer);
  kick();
  return { signal: controller.signal, kick, stop };
}

// Sends the table as it is at the call. True for a 200 answer.
export async function upload(uuid, table) {
  const body = table.slice(); // later edits do not reach this upload
  const dog = watchdog(UPLOAD_WAIT_MS);
  try {
    const answer = await fetch('/', {
      method: 'POST',
      headers: { Uuid: uuid, 'Content-Type': 'application/octet-stream' },
      body,
      cache: 'no-store',
      redirect: 'manual',
      signal: dog.signal,
    });
    // The answer's body is never read.
    answer.body?.cancel().catch(() => {});
    return answer.status === 200;
  } catch {
    return false;
  } finally {
    dog.stop();
  }
}

// The server's table: its first 139,216 body bytes of a 200 answer (more
// are not read), or null.
export async function download() {
  const dog = watchdog(DOWNLOAD_WAIT_MS);
  try {
    const answer = await fetch('/', { cache: 'no-store', redirect: 'manual', signal: dog.signal });
    if (answer.status !== 200 || !answer.body) return null;
    const table = new Uint8Array(TABLE_BYTES);
    const reader = answer.body.getReader();
    let filled = 0;
    while (filled < TABLE_BYTES) {
      const { done, value } = await reader.read();
      if (done) break;
      dog.kick();
      const n = Math.min(value.length, TABLE_BYTES - filled);
      table.set(value.subarray(0, n), filled);
      filled += n;
    }
    reader.cancel().catch(() => {});
    return filled === TABLE_BYTES ? table : null;
  } catch {
    return null;
  } finally {
    dog.stop();
  }
}

// The save's exchange: upload, then download and merge into `table` (the
// live table, merged as it is when the download is complete), or hand the
// downloaded table to `merge`, which resolves to the tiles it replaced.
// Returns the failure texts to show, in order, and the tiles replaced.
export async function exchange(uuid, table, merge = (downloaded) => mergeTable(table, downloaded)) {
  const failures = [];
  if (!(await upload(uuid, table))) failures.push(UPLOAD_FAILED);
  const downloaded = await download();
  if (!downloaded) {
    failures.push(DOWNLOAD_FAILED);
    return { failures, replaced: [] };
  }
  return { failures, replaced: await merge(downloaded) };
}
