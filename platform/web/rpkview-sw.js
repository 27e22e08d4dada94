// SPDX-License-Identifier: MIT
// The page's service worker: every file of this folder that the page fetched
// is kept, so that after a first visit the page opens and runs with the
// network off. The network comes first while there is one, so a presentation
// exported again is seen at once; the kept copy answers when it fails.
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

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin ||
      request.headers.has("Range")) {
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
