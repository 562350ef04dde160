import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getState } from "../../../store/store";
import { flush, installFakeHost } from "../../../test/fakeHost";
import { SignInDialog } from "../SignInDialog";

describe("GitHub sign-in dialog", () => {
  it("shows the code and the status, opens GitHub, and closes on Cancel", async () => {
    const host = installFakeHost().on("shell_open_external", null);
    getState().setAuthenticating(true);
    getState().setAuthDialog({ userCode: "WDJB-MJHT", verificationUri: "https://github.com/login/device", status: "Waiting for authorization…" });
    render(<SignInDialog />);
    expect(screen.getByTestId("device-user-code").textContent).toBe("WDJB-MJHT");
    expect(screen.getByText("Waiting for authorization…")).toBeTruthy();
    act(() => getState().setAuthDialogStatus("GitHub asked to slow down — retrying…"));
    expect(screen.getByText("GitHub asked to slow down — retrying…")).toBeTruthy();

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open GitHub" }));
      await flush();
    });
    expect(host.callsOf("shell_open_external")).toEqual([{ url: "https://github.com/login/device" }]);

    act(() => fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(getState().isAuthenticating).toBe(false);
  });
});
