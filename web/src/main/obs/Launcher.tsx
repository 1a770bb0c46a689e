// Starting OBS so that the lens page in its browser source may use the
// camera: the media-stream flag of OBS's shortcuts, patching them, starting
// OBS and closing it to start it again. Each answer's text as it stands.
import { invoke } from "../../bridge";
import { action } from "../../ui/action";
import { plural } from "../../ui/format";
import { Facts, Outcome, Section } from "../../ui/parts";
import { ReadFailure } from "../../ui/loaded";
import { resource } from "../../ui/resource";
import type { FlagResult } from "../../commands";

const status = resource<FlagResult>(() => invoke("lens_obs_media_access_status"), { eager: false });
const launcher = action();

function flagText(s: FlagResult): string {
  if (!s.obsRunning) return "OBS is not running.";
  if (!s.flagKnown) return "OBS is running; whether it may use the camera could not be read.";
  return s.flagActive ? "OBS is running with camera access for browser sources." : "OBS is running without camera access: close it and start it again from here.";
}

export function LauncherCard() {
  const s = status.value.value;
  return (
    <Section title="Start OBS with camera access" id="obs-launcher">
      <p>A lens page inside an OBS browser source needs OBS started with camera access. Qivo can add it to OBS's shortcuts and start OBS with it.</p>
      {s ? (
        <>
          <Facts rows={[
            ["OBS", <span id="obs-running">{flagText(s)}</span>],
            ["Shortcuts", <span id="obs-shortcuts">{s.scanOk ? plural(s.shortcuts.length, "shortcut") + " found, " +
              s.shortcuts.filter((x) => x.patched).length + " with camera access" : s.scanError ?? "not searched"}</span>],
          ]} />
          {s.shortcuts.length ? <ul class="plain">{s.shortcuts.map((x) => <li key={x.path}><code>{x.path}</code> · {x.patched ? "camera access" : "no camera access"}</li>)}</ul> : null}
        </>
      ) : null}
      <ReadFailure of={status} what="whether OBS may use the camera" id="obs-media-failed" />
      <p class="actions">
        <button type="button" id="obs-media-status" disabled={launcher.busy.value || status.state.value === "loading"}
          onClick={() => void status.load()}>Check</button>
        <button type="button" id="obs-patch" disabled={launcher.busy.value} onClick={() => launcher.run(
          () => invoke("lens_obs_patch_shortcuts"),
          (r) => (r.patched.length ? "Added camera access to " + r.patched.join(", ") + "." : "No shortcut needed a change.") +
            (r.failed.length ? " Could not change " + r.failed.join(", ") + "." : ""),
        ).then(() => status.load())}>Add camera access to the shortcuts</button>
        <button type="button" id="obs-launch" disabled={launcher.busy.value} onClick={() => launcher.run(
          () => invoke("lens_obs_launch"), (r) => {
            // The answer says why OBS did not start.
            if (!r.launched) throw new Error(r.message);
            return r.message;
          })}>Start OBS</button>
        <button type="button" id="obs-relaunch" disabled={launcher.busy.value} onClick={() => launcher.run(
          () => invoke("lens_obs_close_and_relaunch"), (r) => {
            if (!r.relaunched) throw new Error(r.message);
            return r.message;
          })}>Close and start OBS again</button>
      </p>
      <Outcome of={launcher} id="obs-launcher-outcome" />
    </Section>
  );
}
