// One first visit of the browser page, timed in headless Chromium: the
// dataset fetched, checked and stored (ensureDataset), then the candidate
// ranking computed in WORKERS workers, checked against the manifest and
// stored (ensureRanking), in a fresh profile; then a second visit, which
// loads both from storage. They run in an empty page beside the page's
// files (page_first_visit.sh serves harness.html with them), without the
// page's shell, so that only these steps run. Prints one JSON line.
//   node bench/page_first_visit.mjs ORIGIN WORKERS
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { default: puppeteer } = await import(
  path.join(here, '../tests/web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js'));
const [origin, workers = '2'] = process.argv.slice(2);

const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  protocolTimeout: 30 * 60 * 1000, // a slow machine's ranking takes minutes
  args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--disable-gpu', '--no-proxy-server',
    '--disable-background-networking', '--no-first-run'],
});
try {
  const context = await browser.createBrowserContext();
  const visit = async () => {
    const page = await context.newPage();
    await page.goto(`${origin}/app/harness.html`);
    const figures = await page.evaluate(async (n) => {
      const { ensureDataset } = await import('./dataset.js');
      const { ensureRanking } = await import('./ranking.js');
      const t0 = performance.now();
      const { manifest, fetched } = await ensureDataset();
      const t1 = performance.now();
      let lastProgress = 0;
      const { computed } = await ensureRanking(manifest, {
        workers: n, onProgress: (done) => { lastProgress = done; } });
      const t2 = performance.now();
      return { fetched, computed, lastProgress, datasetSeconds: (t1 - t0) / 1000,
        rankingSeconds: (t2 - t1) / 1000, totalSeconds: (t2 - t0) / 1000 };
    }, Number(workers));
    await page.close();
    return figures;
  };
  const first = await visit();
  const second = await visit();
  console.log(JSON.stringify({ workers: Number(workers), first, second }));
} finally {
  await browser.close();
}
