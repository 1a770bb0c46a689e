// A line chart drawn with uPlot: the series given, over Unix times in
// seconds, redrawn when they change.
import "./locale";
import { useEffect, useRef } from "preact/hooks";
import uPlot from "uplot";

// uPlot's own layout rules (its stylesheet is not bundled with the page).
const CSS = `
.uplot { font-family: inherit; line-height: 1.4; position: relative; }
.uplot canvas { display: block; position: relative; width: 100%; height: 100%; }
.u-wrap { position: relative; user-select: none; }
.u-over, .u-under { position: absolute; }
.u-under { overflow: hidden; }
.u-axis { position: absolute; }
.u-legend { font-size: 13px; margin: 4px auto 0; text-align: center; color: var(--muted); }
.u-legend .u-marker { width: 1em; height: 3px; margin-right: 4px; display: inline-block; vertical-align: middle; }
.u-legend .u-series { display: inline-block; margin: 0 8px; }
.u-legend .u-label { vertical-align: middle; }
.u-legend .u-value { margin-left: 4px; color: var(--text); }
.u-select { background: rgba(255,255,255,0.07); position: absolute; pointer-events: none; }
.u-cursor-x, .u-cursor-y { position: absolute; left: 0; top: 0; pointer-events: none; will-change: transform; }
.u-cursor-x { height: 100%; border-right: 1px dashed #607d8b; }
.u-cursor-y { width: 100%; border-bottom: 1px dashed #607d8b; }
.u-cursor-pt { position: absolute; top: 0; left: 0; border-radius: 50%; border: 0 solid; pointer-events: none; background-clip: padding-box !important; }
.u-hz .u-cursor-x, .u-hz .u-cursor-y { display: block; }
`;
let styled = false;
function style(): void {
  if (styled) return;
  styled = true;
  const el = document.createElement("style");
  el.textContent = CSS;
  document.head.appendChild(el);
}

export interface Series {
  label: string;
  values: (number | null)[];
  colour: string;
  /** Points only, no line (a reading that is not a series). */
  points?: boolean;
}

/**
 * The span drawn around points that lie within a day: the points with a
 * little room on each side (a twentieth of their span, at least a minute),
 * and the hour around a single moment; none for longer spans, which uPlot
 * draws from the first point to the last. (uPlot widens a span of one moment
 * by itself, to years.)
 */
export function timeSpan(times: readonly number[]): [number, number] | null {
  if (times.length === 0) return null;
  const first = Math.min(...times), last = Math.max(...times);
  const span = last - first;
  if (span >= 86400) return null;
  const room = span === 0 ? 1800 : Math.max(60, span / 20);
  return [first - room, last + room];
}

/**
 * A value axis from 0 to a round figure above the highest value: one match
 * (or values all alike) still gets a scale of several labels, where uPlot
 * would pad the single value into a span of two labels.
 */
export function zeroBasedRange(min: number | null, max: number | null): [number, number] {
  const top = Math.max(max ?? 0, 0);
  const low = Math.min(min ?? 0, 0);
  if (top <= 0) return [low, 1];
  const step = 10 ** Math.floor(Math.log10(top));
  return [low, Math.ceil((top * 1.1) / (step / 2)) * (step / 2)];
}

export function LineChart(props: { id: string; times: number[]; series: Series[]; height?: number; title: string; yFromZero?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    style();
    const axis = { stroke: "#9aa3b5", grid: { stroke: "#2a2f3a", width: 1 }, ticks: { stroke: "#2a2f3a", width: 1 } };
    const width = Math.max(320, el.clientWidth || 600);
    const plot = new uPlot({
      width,
      height: props.height ?? 220,
      series: [
        {},
        ...props.series.map((s) => ({
          label: s.label,
          stroke: s.colour,
          width: 2,
          spanGaps: true,
          points: { show: s.points ?? props.times.length <= 60, size: 5, fill: s.colour },
          ...(s.points ? { paths: () => null } : {}),
        })),
      ],
      axes: [axis, { ...axis, size: 64 }],
      // Points of one evening span that evening, not the day or years around it.
      scales: {
        x: { time: true, range: (_u, min, max) => timeSpan(props.times) ?? [min, max] },
        ...(props.yFromZero ? { y: { range: (_u: uPlot, min: number | null, max: number | null) => zeroBasedRange(min, max) } } : {}),
      },
      // The legend names the series; values would read "--" until hovered.
      legend: { live: false },
      // The time span drawn, for a look from outside.
      hooks: { draw: [(u: uPlot) => {
        el.dataset["from"] = String(u.scales["x"]?.min ?? "");
        el.dataset["to"] = String(u.scales["x"]?.max ?? "");
        el.dataset["yFrom"] = String(u.scales["y"]?.min ?? "");
        el.dataset["yTo"] = String(u.scales["y"]?.max ?? "");
      }] },
      cursor: { drag: { x: false, y: false } },
    }, [props.times, ...props.series.map((s) => s.values)] as uPlot.AlignedData, el);
    el.dataset["points"] = String(props.times.length);

    const resize = new ResizeObserver(() => {
      const w = el.clientWidth;
      if (w > 0 && Math.abs(w - plot.width) > 4) plot.setSize({ width: w, height: props.height ?? 220 });
    });
    resize.observe(el);
    return () => {
      resize.disconnect();
      plot.destroy();
    };
  }, [props.times, props.series]);
  return <div class="chart" id={props.id} ref={box} role="img" aria-label={props.title} />;
}
