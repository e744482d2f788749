// What the browser tests and benchmarks share: their settings from the
// environment, Debian's Chromium started headless, and the wait for a
// contest server that hands out its dataset.
import puppeteer from 'puppeteer-core';

export const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};

// Chromium's sandbox refuses to run as root, and only then is it left off.
export function launchChromium({ executablePath = '/usr/bin/chromium', ...options } = {}) {
  return puppeteer.launch({
    executablePath,
    headless: true,
    args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--disable-gpu', '--no-proxy-server',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    ...options,
  });
}

// The server's manifest, once the server is up and its archive made.
export async function servedManifest(server, tries = 300) {
  for (let i = 0; ; i++) {
    const answer = await fetch(`http://${server}:5000/dataset/manifest.json`).catch(() => null);
    if (answer?.status === 200) return answer.json();
    if (i === tries) throw new Error(`${server} does not hand out its dataset`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

// A new page of `context` at 1366 x 768 that keeps every request it makes
// ("GET /path"), every error it reports (a script the page's
// Content-Security-Policy refused included) and, in window.progressSeen,
// the texts its dataset progress line shows as they change.
export async function watchedPage(context) {
  const page = await context.newPage();
  await page.setViewport({ width: 1366, height: 768 });
  page.requests = [];
  page.errors = [];
  page.on('request', (r) => page.requests.push(`${r.method()} ${new URL(r.url()).pathname}`));
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
  await page.evaluateOnNewDocument(() => {
    window.progressSeen = [];
    new MutationObserver(() => {
      const step = document.getElementById('dataset-step')?.textContent;
      if (step && window.progressSeen.at(-1) !== step) window.progressSeen.push(step);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  return page;
}
