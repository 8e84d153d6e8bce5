// A small client of the W3C WebDriver protocol, over fetch, for Debian's
// WebKitWebDriver: only the commands these tests use.

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
    readonly command: string,
  ) {
    super(`${command}: ${error}${message ? `: ${message}` : ""}`);
  }
}

export interface Element {
  readonly [ELEMENT_KEY]: string;
}

export interface BrowserOptions {
  binary: string;
  args: string[];
}

async function request(base: string, method: string, path: string, body?: unknown): Promise<unknown> {
  const answer = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  let parsed: { value?: unknown } = {};
  try {
    parsed = text ? (JSON.parse(text) as { value?: unknown }) : {};
  } catch {
    throw new WebDriverError("invalid answer", `${answer.status} ${text.slice(0, 200)}`, `${method} ${path}`);
  }
  const value = parsed.value as { error?: unknown; message?: unknown } | null | undefined;
  if (!answer.ok || (value && typeof value === "object" && typeof value.error === "string")) {
    const error = value && typeof value.error === "string" ? value.error : `HTTP ${answer.status}`;
    const message = value && typeof value.message === "string" ? value.message : "";
    throw new WebDriverError(error, message, `${method} ${path}`);
  }
  return parsed.value;
}

/** The driver's status: ready once it accepts a session. */
export async function driverReady(base: string): Promise<boolean> {
  try {
    const status = (await request(base, "GET", "/status")) as { ready?: boolean } | undefined;
    return status?.ready !== false;
  } catch {
    return false;
  }
}

export class Session {
  private constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  /** Asks the driver to start the browser binary and attach to its window. */
  static async create(base: string, browser: BrowserOptions): Promise<Session> {
    const value = (await request(base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": browser } },
    })) as { sessionId: string };
    return new Session(base, value.sessionId);
  }

  private call(method: string, path: string, body?: unknown): Promise<unknown> {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  async url(): Promise<string> {
    return (await this.call("GET", "/url")) as string;
  }

  async navigate(url: string): Promise<void> {
    await this.call("POST", "/url", { url });
  }

  async refresh(): Promise<void> {
    await this.call("POST", "/refresh", {});
  }

  async title(): Promise<string> {
    return (await this.call("GET", "/title")) as string;
  }

  /** Runs `script` as a function body in the page; Elements in `args` arrive as DOM nodes. */
  async execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return (await this.call("POST", "/execute/sync", { script, args })) as T;
  }

  /** As execute, but the script ends by calling its last argument with the result. */
  async executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return (await this.call("POST", "/execute/async", { script, args })) as T;
  }

  async find(css: string): Promise<Element> {
    return (await this.call("POST", "/element", { using: "css selector", value: css })) as Element;
  }

  async findAll(css: string): Promise<Element[]> {
    return (await this.call("POST", "/elements", { using: "css selector", value: css })) as Element[];
  }

  async click(element: Element): Promise<void> {
    await this.call("POST", `/element/${element[ELEMENT_KEY]}/click`, {});
  }

  async clear(element: Element): Promise<void> {
    await this.call("POST", `/element/${element[ELEMENT_KEY]}/clear`, {});
  }

  async type(element: Element, text: string): Promise<void> {
    await this.call("POST", `/element/${element[ELEMENT_KEY]}/value`, { text });
  }

  async text(element: Element): Promise<string> {
    return (await this.call("GET", `/element/${element[ELEMENT_KEY]}/text`)) as string;
  }

  async property(element: Element, name: string): Promise<unknown> {
    return this.call("GET", `/element/${element[ELEMENT_KEY]}/property/${encodeURIComponent(name)}`);
  }

  async enabled(element: Element): Promise<boolean> {
    return (await this.call("GET", `/element/${element[ELEMENT_KEY]}/enabled`)) as boolean;
  }

  /** Ends the session; the driver then closes the browser's windows. */
  async delete(): Promise<void> {
    await request(this.base, "DELETE", `/session/${this.id}`);
  }
}
