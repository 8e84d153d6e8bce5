import { brotliCompressSync, constants } from "node:zlib";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { attributeOf, deferred, Harness, INFO, ME, record, reject, textOf } from "./harness";
import { readDist, scriptModule } from "./server";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());
afterEach(() => h.check());

describe("the served page", () => {
  it("carries the merged policy, loads every font and image, and breaks no rule of it", async () => {
    const { page } = await h.open();
    const response = await page.request.get(`${h.origin}/`);
    expect(response.headers()["content-security-policy"]).toBe(h.policy);
    expect(h.policy).toMatch(/script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='; style-src 'self';/);

    await page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return ["500 20px Cinzel", "600 20px Cinzel", "400 14px Inter", "500 14px Inter", "600 14px Inter"].map((font) =>
        document.fonts.check(font),
      );
    });
    expect(fonts).toEqual([true, true, true, true, true]);
    const images = await page.locator("img").evaluateAll((all) =>
      all.map((img) => (img as HTMLImageElement).complete && (img as HTMLImageElement).naturalWidth > 0),
    );
    expect(images.length).toBeGreaterThan(0);
    expect(images.every(Boolean)).toBe(true);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("es");
  });

  it("stays within its size budget", async () => {
    const files = await readDist();
    const [, script] = scriptModule(files);
    const stored = [...files.values()].reduce(
      (sum, bytes) => sum + brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
      0,
    );
    console.info(`script module ${script.length} bytes; ${files.size} files stored in ${stored} bytes`);
    expect(files.size).toBe(15);
    expect(script.length).toBeLessThan(100 * 1024);
    expect(stored).toBeLessThan(0.6 * 716_455);
  });
});

describe("start", () => {
  it("shows the loading view until the restore answers, then the sign-in form without reading the profile", async () => {
    const restore = deferred<boolean>();
    const ui = await h.open({ handlers: { restore_session: () => restore.promise } });
    await textOf(ui.page.getByRole("status")).toBe("Preparando tu sesión…");
    restore.resolve(false);
    await ui.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    expect(ui.commands()).not.toContain("get_me");
    expect(ui.commands()).toEqual(expect.arrayContaining(["get_status", "launcher_info", "restore_session"]));
  });

  it("goes straight to the dashboard with a remembered session", async () => {
    const ui = await h.open({ handlers: { restore_session: () => true, get_me: () => ME } });
    await ui.page.getByRole("heading", { name: "Mi cuenta" }).waitFor();
    await attributeOf(ui.page.getByRole("button", { name: "Inicio" }), "aria-current").toBe("page");
  });

  it("without the bridge signs nobody in and shows the fall-back error on a call", async () => {
    const ui = await h.open({ bridge: false });
    await ui.page.getByLabel("Correo electrónico").fill("ana@example.com");
    await ui.page.getByLabel("Contraseña").fill("secret");
    await ui.page.getByRole("button", { name: "Iniciar sesión" }).click();
    await textOf(ui.page.getByRole("alert")).toBe("No se pudo completar la operación. Inténtalo de nuevo.");
    await ui.page.getByLabel("Idioma del launcher").selectOption("en");
    await textOf(ui.page.getByRole("alert")).toBe("We couldn't complete the operation. Please try again.");
    await ui.page.getByRole("button", { name: "Minimize" }).click();
    await ui.page.getByRole("button", { name: "Close launcher" }).click();
    await ui.page.getByRole("heading", { name: "Welcome back" }).waitFor();
  });

  it("shows a plain-text rejection as the fall-back error, in both languages", async () => {
    const ui = await h.open({ handlers: { open_web: () => reject("Command open_web not allowed by ACL") } });
    await ui.page.getByRole("button", { name: "Crear cuenta" }).click();
    await textOf(ui.page.getByRole("alert")).toBe("No se pudo completar la operación. Inténtalo de nuevo.");
    expect(ui.calls.find((c) => c.command === "open_web")?.args).toEqual({ page: "register" });
    await ui.page.getByLabel("Idioma del launcher").selectOption("en");
    await textOf(ui.page.getByRole("alert")).toBe("We couldn't complete the operation. Please try again.");
    expect(ui.calls.find((c) => c.command === "set_language")?.args).toEqual({ language: "en" });
  });
});

describe("title bar", () => {
  it("drags from its empty parts only, and its buttons act on the window", async () => {
    const ui = await h.open();
    const { page } = ui;
    await page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    const drags = () => ui.commands().filter((c) => c === "plugin:window|start_dragging").length;

    await page.locator(".titlebar .brand-name").dispatchEvent("pointerdown", { button: 0 });
    await expect.poll(drags).toBe(1);
    await page.locator(".titlebar").dispatchEvent("pointerdown", { button: 2 });
    await page.getByLabel("Idioma del launcher").dispatchEvent("pointerdown", { button: 0 });
    await page.getByRole("button", { name: "Minimizar" }).dispatchEvent("pointerdown", { button: 0 });
    await page.locator(".nav-item span").first().dispatchEvent("pointerdown", { button: 0 });

    await page.getByRole("button", { name: "Minimizar" }).click();
    await page.getByRole("button", { name: "Cerrar launcher" }).click();
    await page.getByRole("button", { name: "Guía" }).click();
    await page.getByRole("button", { name: "Inicio" }).click();
    await expect.poll(() => ui.calls.filter((c) => c.command === "open_web").length).toBe(2);
    expect(drags()).toBe(1);
    expect(ui.commands()).toEqual(expect.arrayContaining(["plugin:window|minimize", "plugin:window|close"]));
    expect(ui.calls.filter((c) => c.command === "open_web").map((c) => c.args)).toEqual([
      { page: "website" },
      { page: "website" },
    ]);
  });

  it("a link that is not set up shows its error on the sign-in form", async () => {
    const ui = await h.open({ handlers: { open_web: () => reject(record("LINK_UNAVAILABLE", "Este enlace todavía no está configurado.")) } });
    await ui.page.getByRole("button", { name: "¿Olvidaste tu contraseña?" }).click();
    await textOf(ui.page.getByRole("alert")).toBe("Este enlace todavía no está configurado.");
    expect(ui.calls.find((c) => c.command === "open_web")?.args).toEqual({ page: "recover" });
  });

  it("info from the core sets the language; a choice made before it answers stays", async () => {
    const stored = await h.open({ handlers: { launcher_info: () => ({ ...INFO, language: "en" }) } });
    await stored.page.getByRole("heading", { name: "Welcome back" }).waitFor();
    expect(await stored.page.evaluate(() => document.documentElement.lang)).toBe("en");

    const info = deferred();
    const chosen = await h.open({ handlers: { launcher_info: () => info.promise } });
    await chosen.page.getByLabel("Idioma del launcher").selectOption("en");
    await chosen.page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await chosen.page.getByLabel("Launcher language").selectOption("es");
    await chosen.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    info.resolve({ ...INFO, language: "en" });
    await expect.poll(() => chosen.commands().includes("launcher_info")).toBe(true);
    await chosen.page.waitForTimeout(100);
    await chosen.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
  });
});

describe("language select", () => {
  it("a refused change shows its error floating under the select, and the language stays", async () => {
    const ui = await h.open({
      handlers: { set_language: () => reject(record("GAME_CONFIG", "No pudimos guardar la configuración del launcher.")) },
    });
    const { page } = ui;
    await page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    await page.getByLabel("Idioma del launcher").selectOption("en");
    await textOf(page.locator(".language-compact [role=alert]")).toBe("No pudimos guardar la configuración del launcher.");
    expect(await page.getByLabel("Idioma del launcher").inputValue()).toBe("es");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("es");
    await page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    const bar = await page.locator(".titlebar").boundingBox();
    expect(bar?.height).toBe(56);
  });

  it("is disabled and marked busy while the core stores the choice", async () => {
    const stored = deferred();
    const ui = await h.open({ handlers: { set_language: () => stored.promise } });
    const select = ui.page.getByLabel("Idioma del launcher");
    await select.selectOption("en");
    await attributeOf(select, "aria-busy").toBe("true");
    expect(await select.isDisabled()).toBe(true);
    stored.resolve("en");
    await ui.page.getByRole("heading", { name: "Welcome back" }).waitFor();
    expect(await ui.page.getByLabel("Launcher language").isDisabled()).toBe(false);
  });
});

describe("motion and small windows", () => {
  it("runs animations for 1 ms once when the system asks for reduced motion", async () => {
    const ui = await h.open({ reducedMotion: true, handlers: { restore_session: () => new Promise(() => {}) } });
    const spinner = ui.page.locator(".spinner");
    await spinner.waitFor();
    const style = await spinner.evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.animationDuration, s.animationIterationCount];
    });
    expect(style).toEqual(["0.001s", "1"]);
  });

  it("keeps the title bar and forms usable at the smallest window", async () => {
    const ui = await h.open({ size: { width: 760, height: 480 } });
    await ui.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    const brand = await ui.page.locator(".brand").boundingBox();
    expect(brand?.width).toBe(200);
    const submit = await ui.page.getByRole("button", { name: "Iniciar sesión" }).boundingBox();
    expect(submit && submit.y + submit.height).toBeLessThanOrEqual(480);
  });
});
