import { render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DiffViewer } from "../DiffPane";

describe("diff viewer script", () => {
  it("shows the patch as text until the viewer has loaded, then draws it with the viewer", async () => {
    const patch = "--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-old line\n+new line\n";
    const { container } = render(<DiffViewer patch={patch} fileName="a.txt" mode="split" theme="dark" />);
    // Nothing is hidden while the viewer's script loads.
    expect(container.querySelector("pre")?.textContent).toBe(patch);
    await waitFor(() => expect(container.querySelector("table")).not.toBeNull(), { timeout: 30_000 });
    expect(container.textContent).toContain("new line");
    expect(container.querySelector("pre")).toBeNull();
  }, 60_000);
});
