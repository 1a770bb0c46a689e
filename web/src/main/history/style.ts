// The History area's own look, added to the page once.
const CSS = `
.history-area .tabs { display: flex; flex-wrap: wrap; gap: 6px; margin: 0 0 16px; }
.history-area .tabs button { border-radius: 999px; padding: 6px 16px; }
.history-area .tabs button.current { background: var(--accent); color: var(--accent-text); border-color: var(--accent); font-weight: 700; }
.history-area .list.matches tbody tr { cursor: pointer; }
.history-area .list.matches tbody tr:hover, .history-area .list.matches tbody tr.chosen { background: var(--raised); }
.history-area .list.matches tbody tr:focus-visible { outline: 2px solid var(--accent); outline-offset: -2px; }
.history-area tr.result-win td.result { color: var(--good); }
.history-area tr.result-loss td.result { color: #ff8b8e; }
.history-area .list.scoreboard tr.self td { font-weight: 700; }
.history-area .rounds { display: inline-flex; flex-wrap: wrap; gap: 2px; }
.history-area .round { width: 14px; height: 14px; border-radius: 3px; background: var(--raised); font-size: 10px; line-height: 14px; text-align: center; }
.history-area .round.died { box-shadow: inset 0 -3px 0 #ff5d63; }
.history-area .round.k1, .history-area .round.k2 { background: #2f6f55; }
.history-area .round.k3, .history-area .round.k4, .history-area .round.k5 { background: var(--accent); color: var(--accent-text); }
.history-area .form-letter { display: inline-block; width: 20px; margin-right: 3px; text-align: center; border-radius: 4px; font-weight: 700; font-size: 13px; background: var(--raised); }
.history-area .form-letter.win { background: #2f6f55; }
.history-area .form-letter.loss { background: #7a2f33; }
.history-area .chart { width: 100%; min-height: 120px; margin-top: 8px; }
.history-area .pager { justify-content: center; }
.history-area progress { width: 240px; }
.history-area .ok { color: var(--good); }
.history-area .failed { color: #ff8b8e; }
.history-area button.danger { border-color: var(--bad); }
.history-area .tracking-missing { color: #f0c060; }
`;
let added = false;
export function addHistoryStyle(): void {
  if (added) return;
  added = true;
  const el = document.createElement("style");
  el.textContent = CSS;
  document.head.appendChild(el);
}
