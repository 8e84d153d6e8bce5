import { readFile, readdir } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join, resolve } from "node:path";
import { CONFIGURED_POLICY, mergedPolicy, scriptHashSource } from "./policy";

export const DIST = resolve(import.meta.dirname, "..", "dist");

/** Every file of the build output by its key ("/assets/x.js"), as the program embeds them. */
export async function readDist(): Promise<Map<string, Buffer>> {
  const files = new Map<string, Buffer>();
  const walk = async (folder: string, prefix: string) => {
    for (const entry of await readdir(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) await walk(path, `${prefix}/${entry.name}`);
      else files.set(`${prefix}/${entry.name}`, await readFile(path));
    }
  };
  await walk(DIST, "");
  return files;
}

export function scriptModule(files: Map<string, Buffer>): [string, Buffer] {
  const scripts = [...files].filter(([key]) => key.endsWith(".js"));
  if (scripts.length !== 1) throw new Error(`expected one script module, found ${scripts.length}`);
  return scripts[0]!;
}

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".webp": "image/webp",
  ".woff": "application/font-woff",
  ".woff2": "application/font-woff",
};

function decodePath(raw: string): string {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

/** Finds a file the way the window's scheme handler does: exact, .html, /index.html, then the page. */
export function lookup(files: Map<string, Buffer>, url: string): string | undefined {
  let path = url.split(/[?#]/, 1)[0] ?? "";
  if (path.endsWith("/")) path = path.slice(0, -1);
  path = decodePath(path);
  const parts = (path === "" ? "index.html" : path.replace(/^\//, "")).split(/[/\\]/).filter(Boolean);
  const key = `/${parts.join("/")}`;
  return [key, `${key}.html`, `${key}/index.html`, "/index.html"].find((candidate) => files.has(candidate));
}

export interface StaticServer {
  origin: string;
  policy: string;
  close(): Promise<void>;
}

/** Serves the build on a loopback port chosen now, with the page's merged policy. */
export async function startServer(): Promise<StaticServer> {
  const files = await readDist();
  const [, script] = scriptModule(files);
  const policy = mergedPolicy(CONFIGURED_POLICY, [scriptHashSource(script)]);
  const server: Server = createServer((request, response) => {
    const key = lookup(files, request.url ?? "/");
    const origin = `http://${request.headers.host}`;
    if (!key) {
      response.writeHead(500, { "Access-Control-Allow-Origin": origin });
      response.end(`asset not found: ${request.url}`);
      return;
    }
    const extension = key.slice(key.lastIndexOf("."));
    const headers: Record<string, string> = {
      "Content-Type": TYPES[extension] ?? "text/html",
      "Access-Control-Allow-Origin": origin,
    };
    if (key.endsWith(".html")) headers["Content-Security-Policy"] = policy;
    response.writeHead(200, headers);
    response.end(files.get(key));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    policy,
    close: () =>
      new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
