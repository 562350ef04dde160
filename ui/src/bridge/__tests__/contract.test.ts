import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, expectTypeOf, it } from "vitest";
import { invokeCommand, type CommandAnswer, type CommandArgs } from "../bridge";
import { contractJson } from "../contract";

const jsonPath = resolve(__dirname, "../commands.json");

describe("commands.json", () => {
  it("is the command table written out (DRAVELO_WRITE_CONTRACT=1 rewrites it)", () => {
    const expected = contractJson();
    if (process.env.DRAVELO_WRITE_CONTRACT === "1") writeFileSync(jsonPath, expected);
    expect(readFileSync(jsonPath, "utf8")).toBe(expected);
  });
});

describe("command types", () => {
  it("take names, arguments and answers from the table", () => {
    expectTypeOf<CommandAnswer<"git:log">["entries"][number]["sha"]>().toEqualTypeOf<string>();
    expectTypeOf<CommandArgs<"git:log">>().toHaveProperty("limit");
    expectTypeOf<CommandAnswer<"app:take-pending-action">>().toMatchTypeOf<object | null>();
    // The checks below are the compiler's (tsc): each line must fail to compile.
    const typeErrors = () => {
      // @ts-expect-error an unknown command name
      void invokeCommand("git:not-a-command", { path: "/r" });
      // @ts-expect-error an argument the command does not decode
      void invokeCommand("git:status", { path: "/r", paht: "/r" });
      // @ts-expect-error a required argument left out
      void invokeCommand("git:commit", { path: "/r" });
      // @ts-expect-error an argument of the wrong type
      void invokeCommand("git:log", { path: "/r", limit: "50" });
      // @ts-expect-error the host name is not the page's
      void invokeCommand("git_status", { path: "/r" });
      // @ts-expect-error a field the answer does not have
      void invokeCommand("git:status", { path: "/r" }).then((s) => s.branches);
    };
    expect(typeof typeErrors).toBe("function");
  });
});
