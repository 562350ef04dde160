// The page of the first-screen benchmark's stack floor: the front end's own stack
// (React, production build) in a bare WebKitGTK window, doing the least the app's
// first History screen asks of it. The first render draws a header with a
// "History" tab where the app has its own; a press on it draws forty commit rows
// in the list region the benchmark watches. No host, no store, no Git.
import { useState } from "react";
import { createRoot } from "react-dom/client";

const rows = Array.from({ length: 40 }, (_, i) => ({
  sha: (1000000 + i * 7919).toString(16),
  subject: `Commit subject number ${i}`,
}));

function Page() {
  const [history, setHistory] = useState(false);
  return (
    <div style={{ height: "100vh", overflow: "hidden", background: "#0d1117", color: "#e6edf3", font: "13px sans-serif" }}>
      <div style={{ height: 36, position: "relative", borderBottom: "1px solid #30363d" }}>
        <button
          type="button"
          onMouseDown={() => setHistory(true)}
          style={{
            position: "absolute",
            left: 652,
            top: 4,
            height: 26,
            padding: "0 6px",
            border: 0,
            borderRadius: 4,
            color: "#e6edf3",
            font: "14px sans-serif",
            background: history ? "#1f4f8f" : "transparent",
          }}
        >
          History
        </button>
      </div>
      {history && (
        <div role="list" style={{ paddingLeft: 265, paddingTop: 100 }}>
          {rows.map((r) => (
            <div role="listitem" key={r.sha} style={{ height: 56 }}>
              <div>
                <span style={{ color: "#8b949e", fontFamily: "monospace" }}>{r.sha}</span> <b>{r.subject}</b>
              </div>
              <div style={{ color: "#8b949e" }}>Dev · 2023-11-16</div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

createRoot(document.getElementById("root")).render(<Page />);
