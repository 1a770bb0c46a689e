// A hotkey field: a click starts recording, the next usable key press sets
// the text (modifiers first), Escape or leaving the field ends it unchanged.
import { useState } from "preact/hooks";
import { recordHotkey } from "../gif/gif_front";

export function HotkeyField(props: { id: string; value: string; onChange: (text: string) => void }) {
  const [recording, setRecording] = useState(false);
  return (
    <span class="hotkey">
      <button type="button" id={props.id} data-recording={recording ? "1" : undefined}
        onClick={() => setRecording(true)} onBlur={() => setRecording(false)}
        onKeyDown={(ev) => {
          if (!recording) return;
          ev.preventDefault();
          const step = recordHotkey(ev);
          if (step.action === "ignore") return;
          if (step.action === "set") props.onChange(step.text);
          setRecording(false);
        }}>{recording ? "press the keys…" : props.value || "none"}</button>
      <button type="button" id={props.id + "-clear"} aria-label="No hotkey"
        onClick={() => { props.onChange(""); setRecording(false); }}>×</button>
    </span>
  );
}
