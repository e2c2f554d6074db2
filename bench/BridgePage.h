#pragma once
#include <string>

namespace trelk::bench {

// A page that measures the page bridge from the page's side, as the terminal page would see it:
// `warmUp` sequential and pipelined messages first, then `messages` sequential round trips (each
// waits for its reply) and `messages` pipelined ones (all posted at once). Each message is a request
// with a command no one knows, which is answered {"error": "unknown"} at once. The figures go to
// "/result" as query items; a wrong reply goes there as "error".
inline std::string bridgePage(int messages, int warmUp) {
  return R"(<!doctype html><html><head><meta charset="utf-8"><title>bridge</title></head>
<body style="background: rgb(32, 32, 35); color: #ddd"><pre id="out">measuring</pre><script>
const MESSAGES = )" + std::to_string(messages) + R"(, WARM_UP = )" + std::to_string(warmUp) + R"(;
const pending = new Map();
let nextId = 1;
window.__trelkNative = (id, reply) => {
  const done = pending.get(id);
  if (!done) return;
  pending.delete(id);
  done(reply);
};
const handler = window.webkit.messageHandlers.trelkNative;
function check(reply) {
  if (!reply || reply.error !== "unknown") throw new Error("unexpected reply " + JSON.stringify(reply));
}
function roundTrip() {
  return new Promise(resolve => {
    const id = nextId++;
    pending.set(id, resolve);
    handler.postMessage({id: id, cmd: "benchProbe"});
  });
}
async function sequential(count) {
  const times = new Float64Array(count);
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    check(await roundTrip());
    times[i] = performance.now() - start;
  }
  return times;
}
function pipelined(count) {
  return new Promise(resolve => {
    let left = count;
    const start = performance.now();
    for (let i = 0; i < count; i++) {
      const id = nextId++;
      pending.set(id, reply => {
        check(reply);
        if (--left === 0) resolve(performance.now() - start);
      });
      handler.postMessage({id: id, cmd: "benchProbe"});
    }
  });
}
function resolution() {
  let smallest = Infinity;
  for (let i = 0; i < 2000; i++) {
    const a = performance.now();
    let b = performance.now();
    while (b === a) b = performance.now();
    smallest = Math.min(smallest, b - a);
  }
  return smallest;
}
async function run() {
  const items = {page: location.pathname};
  try {
    await sequential(WARM_UP);
    await pipelined(WARM_UP);
    const times = Array.from(await sequential(MESSAGES)).sort((a, b) => a - b);
    const pipelinedMs = await pipelined(MESSAGES);
    const at = q => times[Math.min(times.length - 1, Math.max(0, Math.ceil(q * times.length) - 1))];
    Object.assign(items, {
      messages: MESSAGES,
      median: at(0.5), p99: at(0.99), min: times[0], max: times[times.length - 1],
      mean: times.reduce((a, b) => a + b, 0) / times.length,
      pipelinedMs: pipelinedMs, perSecond: MESSAGES / (pipelinedMs / 1000),
      resolution: resolution()
    });
  } catch (error) {
    items.error = String(error);
  }
  document.getElementById("out").textContent = JSON.stringify(items, null, 1);
  fetch("/result?" + new URLSearchParams(items));
}
addEventListener("load", () => setTimeout(run, 300));
</script></body></html>)";
}

}  // namespace trelk::bench
