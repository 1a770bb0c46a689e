// The Scouting area's own look, and the marks the strip and the dossier share.
import { addStyle } from "../../ui/style";

const CSS = `
.scout-area .area-part { margin: 22px 0 12px; }
.scout-area .notice, .notice { padding: 8px 12px; border-radius: 8px; background: #3a3220; color: #f1dfa8; font-size: 14px; }
.scout-area .team { margin-top: 8px; }
.scout-area .team-own h3 { color: #7fc8ff; }
.scout-area .team-enemy h3 { color: #ffb27a; }
.scout-area .list.roster td { vertical-align: middle; }
.scout-area .list.roster tr.self { background: #24303f; }
.scout-area .list.roster tr.self td.who .name { font-weight: 700; }
.scout-area .who { display: flex; align-items: center; gap: 8px; min-width: 180px; }
.scout-area .avatar { width: 32px; height: 32px; border-radius: 6px; background: var(--raised); flex: none; }
.scout-area .name-block { display: grid; gap: 2px; }
.scout-area a.name { color: var(--text); text-decoration: none; }
.scout-area a.name:hover { text-decoration: underline; }
.scout-area .sub { color: var(--muted); font-size: 12px; }
.scout-area .lookups { display: grid; gap: 1px; font-size: 12px; color: var(--muted); }
.scout-area .lookups .found .what { color: var(--good); }
.scout-area .lookups .failed .what { color: var(--bad); }
.scout-area .lookups .failure { margin: 0 0 2px; }
.scout-area .lookups .failure-sentence { margin: 0; }
.scout-area .bans.bad { color: #ff8b8e; font-weight: 700; }
.mark { display: inline-block; margin-right: 4px; padding: 0 6px; border-radius: 999px; font-size: 11px; line-height: 16px; background: var(--line); color: #fff; }
.mark.self { background: var(--accent); color: var(--accent-text); font-weight: 700; }
.mark.warn { background: #c9a227; color: #1b1208; }
.mark.seen { background: #3f4a5e; }
.mark.g0 { background: #7c4dff; } .mark.g1 { background: #00a88f; } .mark.g2 { background: #d2456a; }
.mark.g3 { background: #3d7be0; } .mark.g4 { background: #a8782a; } .mark.g5 { background: #5f8f2f; }
.tier-grey { color: #b0b6c2; } .tier-lightblue { color: #8cc6ff; } .tier-blue { color: #4b7dff; }
.tier-purple { color: #b36bff; } .tier-pink { color: #ff5ce0; } .tier-red { color: #ff4d4d; } .tier-gold { color: #ffd24d; }
.rating { font-weight: 700; font-variant-numeric: tabular-nums; }
`;
export const addScoutStyle = (): void => addStyle("scout", CSS);
