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
