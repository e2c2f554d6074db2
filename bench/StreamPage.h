/*
 * Holds the whole streaming benchmark page as one raw string literal, and the host replaces
 * "@STREAM_URL@" in it before serving. Inside the page, each socket message either folds a tick
 * into the candle array through take(), swaps in a whole history, or starts or stops counting.
 * Separately, frame() runs on every animation frame: it calls draw() to repaint everything from
 * scratch, and while counting is on it records frames and the longest gap between them. Candles
 * are [open, high, low, close, volume] arrays shared by take() and draw(). Twenty-five ticks make
 * one candle, and a tick beyond that opens a new candle at the previous close.
 */
#pragma once
// The streaming benchmark's page: a live candlestick chart drawn by hand on a 2D canvas, at about the
// cost of a charting library's (a few hundred candles with volume, a moving average, grid, axes with
// text labels, a last-price marker and a moving crosshair), redrawn on every animation frame from
// prices that arrive over a WebSocket.
//
// Protocol (JSON text messages). From the service: {"type":"history","candles":[[o,h,l,c,v],...]},
// {"type":"tick","price":p,"volume":v}, {"type":"begin"} and {"type":"end"}. From the page:
// {"type":"ready"} after its first frame with data, and after "end" {"type":"report","frames":n,
// "seconds":s,"ticks":k,"longest":ms}: the frames drawn, the page's own time and the ticks taken between
// "begin" and "end", and its longest gap between two frames. The page counts, so every program is
// measured alike.
//
// "@STREAM_URL@" is replaced with the socket's address.
namespace trelk::bench {

// The raw literal ends only at )page", so the page may hold quotes and backslashes freely. After
// "history", ticksInCandle is set to ticksPerCandle so the next tick opens a fresh candle instead
// of growing the last historic one. x() right-aligns the newest candle: with 120 candles, index 0
// sits in slot 180 of 300, and the crosshair index inverts this. Flat prices give a zero range, so
// pad falls back to 1. niceStep(3.4, 10) gives raw 0.34, power 0.1, scaled 3.4, so the step is
// 0.5.
constexpr const char* kStreamPage = R"page(<!doctype html><html><head><meta charset="utf-8"><title>Trelk</title>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; background: #131722; }
canvas { display: block; width: 100vw; height: 100vh; }
</style></head><body><canvas id="chart"></canvas>
<script>
"use strict";
const canvas = document.getElementById("chart");
const ctx = canvas.getContext("2d");
const visible = 300;
const ticksPerCandle = 25;
let candles = [];
let ticksInCandle = 0;
let counting = false, frames = 0, ticks = 0, began = 0, last = 0, longest = 0, readySent = false;
let socket;

function resize() {
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(innerWidth * ratio);
  canvas.height = Math.round(innerHeight * ratio);
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
}
addEventListener("resize", resize);
resize();

function take(price, volume) {
  const candle = candles[candles.length - 1];
  if (!candle || ticksInCandle >= ticksPerCandle) {
    const open = candle ? candle[3] : price;
    candles.push([open, Math.max(open, price), Math.min(open, price), price, volume]);
    if (candles.length > visible) candles.shift();
    ticksInCandle = 1;
  } else {
    candle[1] = Math.max(candle[1], price);
    candle[2] = Math.min(candle[2], price);
    candle[3] = price;
    candle[4] += volume;
    ticksInCandle++;
  }
  if (counting) ticks++;
}

function niceStep(range, count) {
  const raw = range / count;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const scaled = raw / power;
  return (scaled < 1.5 ? 1 : scaled < 3 ? 2 : scaled < 7 ? 5 : 10) * power;
}

function draw(time) {
  const width = innerWidth, height = innerHeight;
  const axisWidth = 70, axisHeight = 28, legend = 30;
  const plotWidth = width - axisWidth, plotHeight = height - axisHeight;
  const priceBottom = plotHeight * 0.78;
  ctx.fillStyle = "#131722";
  ctx.fillRect(0, 0, width, height);
  if (candles.length === 0) return;

  let low = Infinity, high = -Infinity, maxVolume = 0;
  for (const c of candles) {
    if (c[2] < low) low = c[2];
    if (c[1] > high) high = c[1];
    if (c[4] > maxVolume) maxVolume = c[4];
  }
  const pad = (high - low) * 0.08 || 1;
  low -= pad; high += pad;
  const y = p => legend + (high - p) / (high - low) * (priceBottom - legend);
  const step = plotWidth / visible;
  const x = i => (i + visible - candles.length + 0.5) * step;

  // Grid and axes.
  ctx.lineWidth = 1;
  ctx.strokeStyle = "#2a2e39";
  ctx.font = "12px sans-serif";
  ctx.fillStyle = "#b2b5be";
  ctx.textBaseline = "middle";
  ctx.beginPath();
  const priceStep = niceStep(high - low, 10);
  for (let p = Math.ceil(low / priceStep) * priceStep; p < high; p += priceStep) {
    const py = Math.round(y(p)) + 0.5;
    ctx.moveTo(0, py); ctx.lineTo(plotWidth, py);
  }
  for (let i = candles.length - 1; i >= 0; i -= 25) {
    const px = Math.round(x(i)) + 0.5;
    ctx.moveTo(px, 0); ctx.lineTo(px, plotHeight);
  }
  ctx.stroke();
  ctx.textAlign = "left";
  for (let p = Math.ceil(low / priceStep) * priceStep; p < high; p += priceStep) {
    ctx.fillText(p.toFixed(2), plotWidth + 8, y(p));
  }
  ctx.textAlign = "center";
  for (let i = candles.length - 1, n = 0; i >= 0; i -= 25, n++) {
    const minutes = 600 - n * 25;
    ctx.fillText(String(Math.floor(minutes / 60)).padStart(2, "0") + ":" + String(minutes % 60).padStart(2, "0"),
                 x(i), plotHeight + axisHeight / 2);
  }
  ctx.strokeStyle = "#434651";
  ctx.beginPath();
  ctx.moveTo(plotWidth + 0.5, 0); ctx.lineTo(plotWidth + 0.5, height);
  ctx.moveTo(0, plotHeight + 0.5); ctx.lineTo(width, plotHeight + 0.5);
  ctx.stroke();

  // Volume, then candles: wicks in one path per colour, bodies as rectangles.
  const volumeTop = priceBottom + 8;
  const bodyWidth = Math.max(1, step * 0.7);
  for (let i = 0; i < candles.length; i++) {
    const c = candles[i];
    const h = c[4] / maxVolume * (plotHeight - volumeTop);
    ctx.fillStyle = c[3] >= c[0] ? "rgba(38,166,154,0.5)" : "rgba(239,83,80,0.5)";
    ctx.fillRect(x(i) - bodyWidth / 2, plotHeight - h, bodyWidth, h);
  }
  for (const up of [true, false]) {
    ctx.strokeStyle = ctx.fillStyle = up ? "#26a69a" : "#ef5350";
    ctx.beginPath();
    for (let i = 0; i < candles.length; i++) {
      const c = candles[i];
      if ((c[3] >= c[0]) !== up) continue;
      const px = Math.round(x(i)) + 0.5;
      ctx.moveTo(px, y(c[1])); ctx.lineTo(px, y(c[2]));
    }
    ctx.stroke();
    for (let i = 0; i < candles.length; i++) {
      const c = candles[i];
      if ((c[3] >= c[0]) !== up) continue;
      const top = y(Math.max(c[0], c[3]));
      ctx.fillRect(x(i) - bodyWidth / 2, top, bodyWidth, Math.max(1, y(Math.min(c[0], c[3])) - top));
    }
  }

  // A 20-candle moving average.
  ctx.strokeStyle = "#2962ff";
  ctx.lineWidth = 2;
  ctx.beginPath();
  let sum = 0;
  for (let i = 0; i < candles.length; i++) {
    sum += candles[i][3];
    if (i >= 20) sum -= candles[i - 20][3];
    if (i >= 19) i === 19 ? ctx.moveTo(x(i), y(sum / 20)) : ctx.lineTo(x(i), y(sum / 20));
  }
  ctx.stroke();
  ctx.lineWidth = 1;

  // The last price: a dashed line and its label on the axis.
  const lastCandle = candles[candles.length - 1];
  const lastY = Math.round(y(lastCandle[3])) + 0.5;
  const lastColour = lastCandle[3] >= lastCandle[0] ? "#26a69a" : "#ef5350";
  ctx.setLineDash([2, 2]);
  ctx.strokeStyle = lastColour;
  ctx.beginPath(); ctx.moveTo(0, lastY); ctx.lineTo(plotWidth, lastY); ctx.stroke();
  ctx.fillStyle = lastColour;
  ctx.fillRect(plotWidth, lastY - 10, axisWidth, 20);
  ctx.fillStyle = "#ffffff";
  ctx.textAlign = "left";
  ctx.fillText(lastCandle[3].toFixed(2), plotWidth + 8, lastY);

  // The crosshair follows a moving pointer, with its price and time labels and the candle's legend.
  const cx = plotWidth * (0.5 + 0.45 * Math.sin(time / 1700));
  const cy = legend + (priceBottom - legend) * (0.5 + 0.45 * Math.sin(time / 1100));
  const index = Math.max(0, Math.min(candles.length - 1, Math.round(cx / step - 0.5 - visible + candles.length)));
  ctx.strokeStyle = "#758696";
  ctx.setLineDash([4, 4]);
  ctx.beginPath();
  ctx.moveTo(Math.round(cx) + 0.5, 0); ctx.lineTo(Math.round(cx) + 0.5, plotHeight);
  ctx.moveTo(0, Math.round(cy) + 0.5); ctx.lineTo(plotWidth, Math.round(cy) + 0.5);
  ctx.stroke();
  ctx.setLineDash([]);
  ctx.fillStyle = "#363a45";
  ctx.fillRect(plotWidth, cy - 10, axisWidth, 20);
  ctx.fillRect(cx - 30, plotHeight, 60, axisHeight);
  ctx.fillStyle = "#ffffff";
  ctx.fillText((high - (cy - legend) / (priceBottom - legend) * (high - low)).toFixed(2), plotWidth + 8, cy);
  ctx.textAlign = "center";
  ctx.fillText("#" + index, cx, plotHeight + axisHeight / 2);
  const c = candles[index];
  ctx.textAlign = "left";
  ctx.font = "13px sans-serif";
  ctx.fillStyle = "#d1d4dc";
  ctx.fillText("TRLK · 1m · O " + c[0].toFixed(2) + "  H " + c[1].toFixed(2) + "  L " + c[2].toFixed(2) +
               "  C " + c[3].toFixed(2) + "  Vol " + Math.round(c[4]), 10, legend / 2);
}

function frame(time) {
  draw(time);
  if (counting) {
    frames++;
    if (last) longest = Math.max(longest, time - last);
    last = time;
  }
  if (!readySent && candles.length && socket.readyState === WebSocket.OPEN) {
    readySent = true;
    socket.send(JSON.stringify({type: "ready"}));
  }
  requestAnimationFrame(frame);
}

socket = new WebSocket("@STREAM_URL@");
socket.onmessage = event => {
  const message = JSON.parse(event.data);
  if (message.type === "tick") take(message.price, message.volume);
  else if (message.type === "history") { candles = message.candles; ticksInCandle = ticksPerCandle; }
  else if (message.type === "begin") { counting = true; frames = 0; ticks = 0; last = 0; longest = 0; began = performance.now(); }
  else if (message.type === "end") {
    counting = false;
    socket.send(JSON.stringify({type: "report", frames, ticks, longest,
                                seconds: (performance.now() - began) / 1000}));
  }
};
requestAnimationFrame(frame);
</script></body></html>)page";

}  // namespace trelk::bench
