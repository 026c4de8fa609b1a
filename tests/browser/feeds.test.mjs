// The page of the bundled demo home (made by scripts/demo with the built feedwell) in Debian's
// chromium through playwright-core: the page header's discovery links name both feeds, and each
// resolves to a feed that the browser loads, with one entry per message of the page, in its order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const exe = process.env.FEEDWELL_EXE;
const source = process.env.FEEDWELL_SOURCE_DIR;
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';

let pagePath;
let browser;
let page;

before(async () => {
  assert.ok(exe, 'FEEDWELL_EXE names the built feedwell executable');
  assert.ok(source, 'FEEDWELL_SOURCE_DIR names the source tree');
  const printed = execFileSync('bash', [path.join(source, 'scripts', 'demo')], {
    encoding: 'utf8',
    env: { ...process.env, FEEDWELL_EXE: exe, QT_QPA_PLATFORM: 'offscreen' },
  });
  pagePath = printed.match(/^The page is (.+)$/m)?.[1];
  assert.ok(pagePath && fs.existsSync(pagePath), printed);

  browser = await chromium.launch({
    executablePath: browserPath,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  page = await browser.newPage({ javaScriptEnabled: false });
  await page.goto(pathToFileURL(pagePath).href);
});

after(async () => {
  await browser?.close();
  // scripts/demo makes /tmp/feedwell-demo.XXXXXX/home
  if (pagePath) fs.rmSync(path.resolve(path.dirname(pagePath), '..', '..'), { recursive: true, force: true });
});

// The discovery links as the browser resolves them against the page.
async function alternates() {
  return page.locator('head link[rel="alternate"]').evaluateAll((links) =>
    links.map((l) => ({ type: l.type, href: l.href })));
}

test('the page header names both feeds for discovery', async () => {
  const links = await alternates();
  assert.deepEqual(links.map((l) => l.type), ['application/atom+xml', 'application/feed+json']);
  for (const link of links) {
    assert.equal(path.dirname(fileURLToPath(link.href)), path.dirname(pagePath), 'beside the page');
    assert.ok(fs.statSync(fileURLToPath(link.href)).size > 0, `${link.href} exists`);
  }
});

test('the Atom link resolves to a feed with the page\'s messages in its order', async () => {
  const subjects = await page.locator('article.msg .subject').allTextContents();
  assert.ok(subjects.length > 20, 'the demo page lists its messages');
  const atom = (await alternates()).find((l) => l.type === 'application/atom+xml');
  const feedPage = await browser.newPage({ javaScriptEnabled: false });
  const response = await feedPage.goto(atom.href);
  assert.ok(response?.ok(), `${atom.href} loads`);
  // Parsed by the browser's own XML parser, which refuses a document that is not well-formed.
  const feed = await feedPage.evaluate((xml) => {
    const root = new DOMParser().parseFromString(xml, 'application/xml').documentElement;
    const atomNs = 'http://www.w3.org/2005/Atom';
    const entries = [...root.getElementsByTagNameNS(atomNs, 'entry')];
    return {
      name: root.localName,
      ns: root.namespaceURI,
      titles: entries.map((e) => e.getElementsByTagNameNS(atomNs, 'title')[0].textContent),
      ids: entries.map((e) => e.getElementsByTagNameNS(atomNs, 'id')[0].textContent),
      pageLink: [...root.children].find((c) => c.localName === 'link' && c.getAttribute('rel') === 'alternate')
        ?.getAttribute('href'),
    };
  }, await response.text());
  await feedPage.close();
  assert.equal(feed.name, 'feed');
  assert.equal(feed.ns, 'http://www.w3.org/2005/Atom');
  assert.deepEqual(feed.titles, subjects);
  assert.equal(new Set(feed.ids).size, feed.ids.length, 'ids are unique');
  // The feed's link back to the page resolves, relative to the feed, to the page itself.
  assert.equal(fileURLToPath(new URL(feed.pageLink, atom.href)), pagePath);
});

test('the JSON Feed link resolves to a feed with the same entries', async () => {
  const subjects = await page.locator('article.msg .subject').allTextContents();
  const json = (await alternates()).find((l) => l.type === 'application/feed+json');
  const feedPage = await browser.newPage({ javaScriptEnabled: false });
  const response = await feedPage.goto(json.href);
  assert.ok(response?.ok(), `${json.href} loads`);
  const feed = JSON.parse(await response.text());
  await feedPage.close();
  assert.equal(feed.version, 'https://jsonfeed.org/version/1.1');
  assert.deepEqual(feed.items.map((i) => i.title), subjects);
});
