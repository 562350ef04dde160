import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ConfirmDialog } from "../ConfirmDialog";

describe("ConfirmDialog", () => {
  it("draws a name's hidden characters as marks in its title, question and button", () => {
    render(
      <ConfirmDialog
        title={"Keep local branch main\u3164?"}
        message={"Check out main\u2800 instead?"}
        confirmLabel={"Check out as main\u2800"}
        onConfirm={() => {}}
        onCancel={() => {}}
      />,
    );
    const dialog = screen.getByRole("dialog", { name: "Keep local branch main⟨U+3164⟩?" });
    expect([...dialog.querySelectorAll(".hidden-char")].map((m) => m.getAttribute("data-hidden-char"))).toEqual(["U+3164", "U+2800", "U+2800"]);
  });
});
