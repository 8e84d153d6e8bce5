// The launcher's items in the test session's throw-away keyring, read and
// removed through the Secret Service's own D-Bus interface.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

import { scaled } from "./time-factor";

const run = promisify(execFile);

export const CREDENTIAL_SERVICE = "L2 Marlin Launcher";

async function secrets(path: string, method: string, ...args: string[]): Promise<string> {
  const { stdout } = await run(
    "dbus-send",
    ["--session", "--print-reply", "--dest=org.freedesktop.secrets", path, `org.freedesktop.Secret.${method}`, ...args],
    { timeout: scaled(10_000) },
  );
  return stdout;
}

/** Object paths of the launcher's stored credentials, locked or not. */
export async function launcherItems(): Promise<string[]> {
  const reply = await secrets("/org/freedesktop/secrets", "Service.SearchItems", `dict:string:string:service,${CREDENTIAL_SERVICE}`);
  return [...reply.matchAll(/object path "([^"]+)"/g)].map((m) => m[1]!);
}

export async function deleteItem(path: string): Promise<void> {
  await secrets(path, "Item.Delete");
}
