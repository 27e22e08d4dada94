// SPDX-License-Identifier: MIT
// The PC speaker in the browser: plays the samples the viewer renders (its
// band-limited square wave, a fixed time behind the ticks), in the order they
// come. When the queue runs low it asks the page for more, which also wakes
// a page whose timers the browser holds back (a background tab); when it has
// been empty for a while it says so, and the page lets the device rest.
const kLowSamples = 2646; // 60 ms at 44.1 kHz
const kIdleSamples = 22050; // after half a second of nothing the device may rest
const kAskSamples = 882; // 20 ms

class Speaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.queued = 0;
    this.sinceAsked = 0;
    this.played = 0;
    this.emptyFor = 0;
    this.port.onmessage = (event) => {
      if (event.data === 'stats') {
        this.port.postMessage({ played: this.played, queued: this.queued });
        return;
      }
      this.queue.push(event.data);
      this.queued += event.data.length;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const wanted = out.length;
    let filled = 0;
    while (filled < wanted && this.queue.length > 0) {
      const head = this.queue[0];
      const count = Math.min(wanted - filled, head.length - this.offset);
      out.set(head.subarray(this.offset, this.offset + count), filled);
      filled += count;
      this.offset += count;
      if (this.offset === head.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    this.queued -= filled;
    this.played += filled;
    out.fill(0, filled);
    this.emptyFor = filled > 0 ? 0 : this.emptyFor + wanted;
    if (this.emptyFor >= kIdleSamples && this.emptyFor < kIdleSamples + wanted) {
      this.port.postMessage('idle');
    }
    // Asked again every 20 ms while it is low, for a second after the last
    // sound: a page whose timers are held back may need more than one call.
    this.sinceAsked += wanted;
    if (this.queued < kLowSamples && this.emptyFor < kIdleSamples * 2 && this.sinceAsked >= kAskSamples) {
      this.sinceAsked = 0;
      this.port.postMessage('more');
    }
    return true;
  }
}

registerProcessor('rpk-speaker', Speaker);
