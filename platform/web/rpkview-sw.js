// SPDX-License-Identifier: MIT
// The page's service worker: every file of this folder that the page fetched
// is kept, so that after a first visit the page opens and runs with the
// network off. The network comes first while there is one, so a presentation
// exported again is seen at once; the kept copy answers when it fails.
// The pieces of a library that the page asks for by range come from the
// kept file too.
const kCache = "rpkview-1";
const kViewer = ["./", "index.html", "rpkview.js", "rpkview.wasm", "rpkview-sound.js", "rpkview.webmanifest",
                 "rpkview.svg", "rpkview-192.png", "rpkview-512.png",
                 "rpkview-maskable.png"];

self.addEventListener("install", (event) => {
  // Each file on its own: a missing icon must not keep the rest out.
  event.waitUntil(caches.open(kCache).then((cache) =>
    Promise.all(kViewer.map((name) => cache.add(name).catch(() => {})))).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== kCache).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// A piece of a library (the page asks for them with range requests): from
// the network, and kept when it is the whole file; without a network, cut
// from the kept file.
function piece(event) {
  const request = event.request;
  return fetch(request).then((response) => {
    const whole = /^bytes 0-(\d+)\/(\d+)$/.exec(response.headers.get("Content-Range") || "");
    if (response.status === 206 && whole && Number(whole[1]) + 1 === Number(whole[2])) {
      const copy = response.clone();
      event.waitUntil(copy.blob().then((blob) => caches.open(kCache).then((cache) =>
        cache.put(request.url, new Response(blob, { headers: { "Content-Type": blob.type } })))));
    }
    return response;
  }, () => caches.match(request.url, { ignoreSearch: true }).then((kept) => {
    const asked = /^bytes=(\d+)-(\d*)$/.exec(request.headers.get("Range"));
    if (!kept || !asked) return Response.error();
    return kept.blob().then((blob) => {
      const start = Number(asked[1]);
      const end = Math.min(blob.size, asked[2] === "" ? blob.size : Number(asked[2]) + 1);
      if (start >= end) return new Response(null, { status: 416, headers: { "Content-Range": "bytes */" + blob.size } });
      return new Response(blob.slice(start, end), { status: 206, headers: {
        "Content-Range": "bytes " + start + "-" + (end - 1) + "/" + blob.size, "Content-Length": String(end - start) } });
    });
  }));
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  if (request.headers.has("Range")) {
    event.respondWith(piece(event));
    return;
  }
  event.respondWith(fetch(request).then((response) => {
    if (response.ok && response.type === "basic") {
      const copy = response.clone();
      event.waitUntil(caches.open(kCache).then((cache) => cache.put(request, copy)));
    }
    return response;
  }, () => caches.match(request, { ignoreSearch: true }).then((kept) => kept || Response.error())));
});
