import { addStyle } from "../../ui/style";

// The Streaming area's own look, added to the page once.
const CSS = `
.streaming-area .tabs { display: flex; flex-wrap: wrap; gap: 6px; margin: 0 0 16px; }
.streaming-area .tabs button { border-radius: 999px; padding: 6px 16px; }
.streaming-area .tabs button.current { background: var(--accent); color: var(--accent-text); border-color: var(--accent); font-weight: 700; }
.streaming-area .account { padding: 10px 0; border-top: 1px solid var(--raised); }
.streaming-area .account h3 { margin-top: 4px; }
.streaming-area .device-flow { margin: 0 0 12px; padding: 14px 16px; border-radius: 10px; background: var(--raised); }
.streaming-area .user-code { font-size: 40px; font-weight: 800; letter-spacing: 6px; margin: 8px 0; color: var(--accent);
  font-family: ui-monospace, monospace; user-select: all; }
.streaming-area .danger { border-color: var(--bad); }
.streaming-area .ok { color: var(--good); }
.streaming-area .failed { color: #ff8b8e; }
.streaming-area .list td.user, .streaming-area .list td.effect { overflow-wrap: anywhere; }
/* What the chat connections and the chat actions report may hold a long
   link: it wraps inside its card, whole. */
.streaming-area #bot-status dd, .streaming-area #action-results li { overflow-wrap: anywhere; }
`;
export function addStreamingStyle(): void {
  addStyle("streaming", CSS);
}
