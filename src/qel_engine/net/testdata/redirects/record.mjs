// Writes record.txt: for each chain of chains.txt, what the fetch of Node's
// runtime did: "ok" and the final status, or "error", then each request
// the servers saw (method, body, which of the chain's headers it carried).
// Run once from this folder (`node record.mjs`); the tests read only the
// record.
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';

const kHeaders = ['authorization', 'content-type', 'cookie', 'proxy-authorization', 'x-keep'];

function parseChain(text) {
  const [method, body, statuses, flag] = text.split(' ');
  const list = [];
  for (const item of statuses.split(',')) {
    const [status, times] = item.split('x');
    for (let i = 0; i < Number(times ?? 1); ++i) list.push(Number(status));
  }
  return { method, body, statuses: list, flag };
}

// Two servers, two origins; the chain's hop i is /hop/i.
let chain;
let seen;
const servers = [];
function handler(request, response) {
  const chunks = [];
  request.on('data', (c) => chunks.push(c));
  request.on('end', () => {
    const headers = kHeaders.filter((h) => request.headers[h] !== undefined);
    seen.push(`${request.method} ${Buffer.concat(chunks).toString() || '-'} ${headers.join(',') || '-'}`);
    const hop = Number(request.url.split('/')[2]);
    if (hop >= chain.statuses.length) {
      response.writeHead(200, { 'content-length': 4, connection: 'close' });
      response.end('done');
      return;
    }
    const head = { 'content-length': 0, connection: 'close' };
    const last = hop === chain.statuses.length - 1;
    if (chain.flag === 'file' && last) head.location = 'file:///etc/passwd';
    else if (chain.flag === 'cross' && last) head.location = `${origin(1)}/hop/${hop + 1}`;
    else if (chain.flag !== 'noloc') head.location = `/hop/${hop + 1}`;
    response.writeHead(chain.statuses[hop], head);
    response.end();
  });
}
for (let i = 0; i < 2; ++i) {
  const server = createServer(handler);
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  servers.push(server);
}
const origin = (i) => `http://127.0.0.1:${servers[i].address().port}`;

const out = [
  '# name<TAB>outcome | the requests seen (method body headers), as fetch of nodejs ' + process.version + ' did',
];
for (const line of readFileSync('chains.txt', 'utf8').split('\n')) {
  if (line === '' || line.startsWith('#')) continue;
  const [name, text] = line.split('\t');
  chain = parseChain(text);
  seen = [];
  const init = {
    method: chain.method,
    redirect: 'follow',
    headers: {
      'content-type': 'text/plain',
      authorization: 'Basic YTpi',
      cookie: 'c=1',
      'proxy-authorization': 'Basic cDpx',
      'x-keep': 'k',
    },
  };
  if (chain.body === 'bytes') init.body = 'abc';
  if (chain.body === 'stream') {
    init.body = new ReadableStream({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('abc'));
        controller.close();
      },
    });
    init.duplex = 'half';
  }
  let outcome;
  try {
    const response = await fetch(`${origin(0)}/hop/0`, init);
    await response.arrayBuffer();
    outcome = `ok ${response.status}`;
  } catch {
    outcome = 'error';
  }
  out.push(`${name}\t${[outcome, ...seen].join(' | ')}`);
}
for (const server of servers) server.close();
writeFileSync('record.txt', out.join('\n') + '\n');
