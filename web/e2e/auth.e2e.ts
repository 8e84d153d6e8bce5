import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { scaled } from "../e2e-window/time-factor";
import {
  countOf,
  deferred,
  focusedLabel,
  Harness,
  ME,
  record,
  reject,
  RESULTS,
  textOf,
  typeCode,
  valueOf,
  type Handlers,
  type UiPage,
} from "./harness";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());
afterEach(() => h.check());

const FACTOR_FIRST: Handlers = { login: () => ({ twoFactorRequired: true }) };

async function signIn(ui: UiPage, email = "ana@example.com", password = "correct horse") {
  await ui.page.getByLabel("Correo electrónico").fill(email);
  await ui.page.getByLabel("Contraseña").fill(password);
  await ui.page.getByRole("button", { name: "Iniciar sesión" }).click();
}

async function atFactor(handlers: Handlers = {}): Promise<UiPage> {
  const ui = await h.open({ handlers: { ...FACTOR_FIRST, ...handlers } });
  await signIn(ui);
  await ui.page.getByRole("heading", { name: /Un paso más/ }).waitFor();
  return ui;
}

const box = (page: Page, n: number) => page.getByLabel(`Dígito ${n}`, { exact: true });
const boxValues = (page: Page) =>
  page.locator(".digit-box").evaluateAll((all) => all.map((b) => (b as HTMLInputElement).value));
const verify = (page: Page) => page.getByRole("button", { name: "Verificar y entrar" });
const argsOf = (ui: UiPage, command: string) => ui.calls.filter((c) => c.command === command).map((c) => c.args);

describe("sign-in form", () => {
  it("sends the typed values, empties only the password, and stays with the error on a refusal", async () => {
    const ui = await h.open({
      handlers: { login: () => reject(record("INVALID_CREDENTIALS", "No se pudo iniciar sesión. Revisa tus datos y verifica tu correo.")) },
    });
    await ui.page.getByLabel("Mantener sesión iniciada").check();
    await signIn(ui, "Ana@Example.com", "p4ss");
    await textOf(ui.page.getByRole("alert")).toBe("No se pudo iniciar sesión. Revisa tus datos y verifica tu correo.");
    // No trimming or case change on the page's side.
    expect(argsOf(ui, "login")).toEqual([{ email: "Ana@Example.com", password: "p4ss", remember: true }]);
    await valueOf(ui.page.getByLabel("Contraseña")).toBe("");
    await valueOf(ui.page.getByLabel("Correo electrónico")).toBe("Ana@Example.com");
    expect(await ui.page.getByLabel("Mantener sesión iniciada").isChecked()).toBe(true);

    await ui.page.getByLabel("Idioma del launcher").selectOption("en");
    await textOf(ui.page.getByRole("alert")).toBe("Couldn't sign in. Check your details and verify your email address.");
  });

  it("shows a server's message and the profile as text, never as markup", async () => {
    const markup = '<img src="x" data-injected="1"><b>negrita</b>';
    const ui = await h.open({
      handlers: {
        login: (args) => (args.password === "first" ? reject(record("VALIDATION", markup)) : { twoFactorRequired: false }),
        get_me: () => ({ ...ME, email: markup }),
      },
    });
    await signIn(ui, "ana@example.com", "first");
    await textOf(ui.page.getByRole("alert")).toBe(markup);
    await signIn(ui, "ana@example.com", "second");
    await textOf(ui.page.locator(".account-email")).toBe(markup);
    await countOf(ui.page.locator("[data-injected], b")).toBe(0);
  });

  it.each([
    ["an empty e-mail", "", "pw"],
    ["an address without a domain", "ana@", "pw"],
    ["an empty password", "ana@example.com", ""],
  ])("sends nothing with %s", async (_, email, password) => {
    const ui = await h.open();
    await signIn(ui, email, password);
    await ui.page.waitForTimeout(scaled(150));
    expect(ui.commands()).not.toContain("login");
  });

  it("checks its fields itself and says what is wrong in the launcher's language, sending nothing", async () => {
    const ui = await h.open({ handlers: { ...FACTOR_FIRST } });
    const { page } = ui;
    const submit = page.locator(".auth-form button[type=submit]");
    // By id: its label changes with the language.
    const email = page.locator("#login-email");
    await page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    // The engine's own checks would keep the submission from the page and speak the machine's language.
    expect(await page.locator(".auth-form").evaluate((form) => (form as HTMLFormElement).noValidate)).toBe(true);
    await submit.click();
    await textOf(page.getByRole("alert")).toBe("Escribe tu correo electrónico.");
    expect(await email.evaluate((input) => document.activeElement === input)).toBe(true);
    expect(await email.getAttribute("aria-invalid")).toBe("true");

    await email.fill("ana.example.com");
    await countOf(page.getByRole("alert")).toBe(0);
    await page.keyboard.press("Enter");
    await textOf(page.getByRole("alert")).toBe("Escribe un correo electrónico válido, como tu@correo.com.");
    await page.getByLabel("Idioma del launcher").selectOption("en");
    await textOf(page.getByRole("alert")).toBe("Enter a valid email address, such as you@email.com.");

    await email.fill("ana@example.com");
    await submit.click();
    await textOf(page.getByRole("alert")).toBe("Enter your password.");
    expect(await page.getByLabel("Password", { exact: true }).evaluate((input) => document.activeElement === input)).toBe(true);
    expect(ui.commands()).not.toContain("login");

    await page.getByLabel("Password", { exact: true }).fill("secreto");
    await submit.click();
    await page.getByRole("heading", { name: /One more step/ }).waitFor();
    expect(argsOf(ui, "login")).toEqual([{ email: "ana@example.com", password: "secreto", remember: false }]);
  });

  it("keeps the e-mail when the second factor fails to store the session", async () => {
    const ui = await atFactor({ login_2fa: () => reject(record("CREDENTIAL_STORAGE", "No pudimos actualizar la sesión guardada en el almacén de claves del sistema. Inténtalo de nuevo.")) });
    await typeCode(ui.page, "123456");
    await verify(ui.page).click();
    await ui.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    await textOf(ui.page.getByRole("alert")).toBe("No pudimos actualizar la sesión guardada en el almacén de claves del sistema. Inténtalo de nuevo.");
    await valueOf(ui.page.getByLabel("Correo electrónico")).toBe("ana@example.com");
    await valueOf(ui.page.getByLabel("Contraseña")).toBe("");
  });

  it("caps the e-mail at 254 and the password at 128 characters", async () => {
    const ui = await h.open();
    const limits = await Promise.all(
      ["Correo electrónico", "Contraseña"].map((label) =>
        ui.page.getByLabel(label).evaluate((input) => (input as HTMLInputElement).maxLength),
      ),
    );
    expect(limits).toEqual([254, 128]);
  });

  it("shows the busy label and disables the form while the sign-in runs", async () => {
    const login = deferred();
    const ui = await h.open({ handlers: { login: () => login.promise, get_me: () => ME } });
    await signIn(ui);
    await ui.page.getByRole("button", { name: "Entrando…" }).waitFor();
    expect(await ui.page.getByLabel("Correo electrónico").isDisabled()).toBe(true);
    expect(await ui.page.getByRole("button", { name: "Crear cuenta" }).isDisabled()).toBe(false);
    login.resolve({ twoFactorRequired: false });
    await ui.page.getByRole("heading", { name: "Mi cuenta" }).waitFor();
  });
});

describe("two-factor form", () => {
  it("moves through the boxes while typing, and backspace and the arrows move as expected", async () => {
    const ui = await atFactor();
    const { page } = ui;
    await focusedLabel(page).toBe("Dígito 1");
    expect(await box(page, 1).getAttribute("autocomplete")).toBe("one-time-code");
    expect(await box(page, 2).getAttribute("autocomplete")).toBe("off");

    await page.keyboard.type("1a2");
    expect(await boxValues(page)).toEqual(["1", "2", "", "", "", ""]);
    await focusedLabel(page).toBe("Dígito 3");

    await page.keyboard.press("Backspace");
    await focusedLabel(page).toBe("Dígito 2");
    expect(await boxValues(page)).toEqual(["1", "2", "", "", "", ""]);
    await page.keyboard.press("Backspace");
    await focusedLabel(page).toBe("Dígito 2");
    expect(await boxValues(page)).toEqual(["1", "", "", "", "", ""]);

    await page.keyboard.press("ArrowLeft");
    await focusedLabel(page).toBe("Dígito 1");
    await page.keyboard.type("7");
    expect(await boxValues(page)).toEqual(["7", "", "", "", "", ""]);
    await focusedLabel(page).toBe("Dígito 2");
    await page.keyboard.press("ArrowRight");
    await focusedLabel(page).toBe("Dígito 3");

    await box(page, 1).focus();
    await page.keyboard.type("9");
    expect((await boxValues(page))[0]).toBe("9");
  });

  it.each([
    ["1 2-3 4-5 6", 4, ["1", "2", "3", "4", "5", "6"], "Dígito 6"],
    ["98", 5, ["9", "8", "", "", "", ""], "Dígito 3"],
  ])("a paste of %j into box %i fills the boxes in order", async (text, into, expected, focus) => {
    const ui = await atFactor();
    await box(ui.page, 3).fill("5");
    await pasteInto(ui.page, into, text);
    expect(await boxValues(ui.page)).toEqual(expected);
    await focusedLabel(ui.page).toBe(focus);
  });

  it("a paste without digits is left to the box, which keeps no non-digit", async () => {
    const ui = await atFactor();
    await pasteInto(ui.page, 1, "abc");
    expect(await boxValues(ui.page)).toEqual(["", "", "", "", "", ""]);
  });

  it("cannot be sent with a box empty, not even with Enter", async () => {
    const ui = await atFactor();
    await ui.page.keyboard.type("12345");
    expect(await verify(ui.page).isDisabled()).toBe(true);
    await ui.page.keyboard.press("Enter");
    await ui.page.waitForTimeout(scaled(150));
    expect(ui.commands()).not.toContain("login_2fa");
  });

  it("sends the six digits, empties the boxes and opens the dashboard", async () => {
    const ui = await atFactor({ login_2fa: () => null, get_me: () => ME });
    await typeCode(ui.page, "123456");
    await verify(ui.page).click();
    await ui.page.getByRole("heading", { name: "Mi cuenta" }).waitFor();
    expect(argsOf(ui, "login_2fa")).toEqual([{ code: "123456" }]);
    await textOf(ui.page.locator(".account-email")).toBe("a***@example.com");
  });

  it("an invalid code keeps the emptied form with the error, in either language", async () => {
    const ui = await atFactor({
      login_2fa: () => reject(record("FACTOR_INVALID", "El código no es válido o ya fue usado. Prueba con un código nuevo.")),
    });
    await typeCode(ui.page, "000000");
    await verify(ui.page).click();
    await textOf(ui.page.getByRole("alert")).toBe("El código no es válido o ya fue usado. Prueba con un código nuevo.");
    expect(await boxValues(ui.page)).toEqual(["", "", "", "", "", ""]);
    await focusedLabel(ui.page).toBe("Dígito 1");
    await ui.page.getByLabel("Idioma del launcher").selectOption("en");
    await textOf(ui.page.getByRole("alert")).toBe("This code is invalid or already used. Try a new code.");
    await ui.page.getByLabel("Digit 1", { exact: true }).waitFor();
  });

  it.each(["INVALID_CREDENTIALS", "RATE_LIMIT"])("%s goes back to the sign-in form with the error", async (code) => {
    const ui = await atFactor({ login_2fa: () => reject(record(code)) });
    await typeCode(ui.page, "123456");
    await verify(ui.page).click();
    await ui.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    await textOf(ui.page.getByRole("alert")).toBe(`Mensaje del servidor para ${code}.`);
  });

  it("takes a recovery code of 20 to 32 characters, and switching modes discards what was typed", async () => {
    const ui = await atFactor({ login_2fa: () => reject(record("FACTOR_INVALID")) });
    const { page } = ui;
    await page.keyboard.type("123");
    await page.getByRole("button", { name: "Usar un código de recuperación" }).click();
    await textOf(page.locator(".factor-subtitle")).toBe("Introduce uno de tus códigos de recuperación.");
    const field = page.getByLabel("Código de recuperación");
    await focusedLabel(page).toBe(null);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("recovery-code");
    expect(await field.getAttribute("type")).toBe("password");
    expect(await field.getAttribute("autocomplete")).toBe("off");

    await verify(page).click();
    await textOf(page.getByRole("alert")).toBe("Escribe tu código de recuperación.");
    await page.keyboard.type("x".repeat(19));
    await verify(page).click();
    await textOf(page.getByRole("alert")).toBe("Un código de recuperación tiene de 20 a 32 caracteres.");
    expect(ui.commands()).not.toContain("login_2fa");

    await page.keyboard.type("y");
    await verify(page).click();
    await countOf(page.getByRole("alert")).toBe(1);
    // The emptied field takes the focus back once the answer has been handled.
    await expect.poll(() => field.evaluate((input) => document.activeElement === input && !(input as HTMLInputElement).disabled)).toBe(true);
    await page.keyboard.type("z".repeat(33));
    await valueOf(field).toBe("z".repeat(32));
    await verify(page).click();
    await expect.poll(() => argsOf(ui, "login_2fa").length).toBe(2);
    expect(argsOf(ui, "login_2fa")).toEqual([{ recoveryCode: `${"x".repeat(19)}y` }, { recoveryCode: "z".repeat(32) }]);

    await page.keyboard.type("partial-recovery");
    await page.getByRole("button", { name: "Usar mi aplicación de autenticación" }).click();
    expect(await boxValues(page)).toEqual(["", "", "", "", "", ""]);
    await page.getByRole("button", { name: "Usar un código de recuperación" }).click();
    await valueOf(field).toBe("");
  });

  it("back signs out and opens an empty sign-in form", async () => {
    const ui = await atFactor({ login_2fa: () => reject(record("FACTOR_INVALID")), logout: () => null });
    await typeCode(ui.page, "111111");
    await verify(ui.page).click();
    await countOf(ui.page.getByRole("alert")).toBe(1);
    await ui.page.getByRole("button", { name: "Volver al inicio" }).click();
    await ui.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    expect(ui.commands()).toContain("logout");
    await countOf(ui.page.getByRole("alert")).toBe(0);
    await valueOf(ui.page.getByLabel("Correo electrónico")).toBe("");
  });

  it("looks right at 1280 × 720 in both views", async () => {
    const ui = await h.open();
    await ui.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    await ui.page.evaluate(() => document.fonts.ready);
    await ui.page.screenshot({ path: resolve(RESULTS, "sign-in.png") });
    await ui.page.getByLabel("Idioma del launcher").selectOption("en");
    await ui.page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await ui.page.screenshot({ path: resolve(RESULTS, "sign-in-en.png") });

    const factor = await atFactor({ login_2fa: () => reject(record("FACTOR_INVALID", "El código no es válido o ya fue usado. Prueba con un código nuevo.")) });
    await typeCode(factor.page, "123456");
    await verify(factor.page).click();
    await countOf(factor.page.getByRole("alert")).toBe(1);
    await focusedLabel(factor.page).toBe("Dígito 1");
    await factor.page.keyboard.type("42");
    await factor.page.evaluate(() => document.fonts.ready);
    await factor.page.screenshot({ path: resolve(RESULTS, "two-factor.png") });
  });
});

describe("expiry and offline", () => {
  it("an expiry during a pending sign-in wins over its late answer", async () => {
    const login = deferred();
    const ui = await h.open({ handlers: { login: () => login.promise, get_me: () => ME } });
    await signIn(ui);
    await ui.page.getByRole("button", { name: "Entrando…" }).waitFor();
    await ui.emit("session_expired", null);
    await textOf(ui.page.getByRole("alert")).toBe("Tu sesión terminó. Inicia sesión de nuevo.");
    login.resolve({ twoFactorRequired: true });
    await ui.page.getByRole("button", { name: "Iniciar sesión" }).waitFor();
    await ui.page.waitForTimeout(scaled(150));
    await ui.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    expect(ui.commands()).not.toContain("get_me");
    await ui.page.getByLabel("Idioma del launcher").selectOption("en");
    await textOf(ui.page.getByRole("alert")).toBe("Your session has ended. Please sign in again.");
  });

  it("a failed sign-out keeps the dashboard with the error; a later one returns to an empty form", async () => {
    let attempts = 0;
    const ui = await h.open({
      handlers: {
        restore_session: () => true,
        get_me: () => ME,
        logout: () => (++attempts === 1 ? reject(record("SERVICE_UNAVAILABLE", "El servicio no está disponible. Inténtalo más tarde.")) : null),
      },
    });
    await ui.page.getByRole("button", { name: "Cerrar sesión" }).click();
    await textOf(ui.page.getByRole("alert")).toBe("El servicio no está disponible. Inténtalo más tarde.");
    await ui.page.getByRole("heading", { name: "Mi cuenta" }).waitFor();
    await ui.page.getByRole("button", { name: "Cerrar sesión" }).click();
    await ui.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    await countOf(ui.page.getByRole("alert")).toBe(0);
  });

  it("an expiry on the dashboard returns to the sign-in form", async () => {
    const ui = await h.open({ handlers: { restore_session: () => true, get_me: () => ME } });
    await ui.page.getByRole("heading", { name: "Mi cuenta" }).waitFor();
    await ui.emit("session_expired", {});
    await ui.page.getByRole("heading", { name: "Bienvenido de nuevo" }).waitFor();
    await textOf(ui.page.getByRole("alert")).toBe("Tu sesión terminó. Inicia sesión de nuevo.");
  });

  it.each([
    ["sign-in", { login: () => reject(record("OFFLINE", "No pudimos conectar.", true)) }, "Bienvenido de nuevo"],
    [
      "second factor",
      { ...FACTOR_FIRST, login_2fa: () => reject(record("OFFLINE", "No pudimos conectar.", true)) },
      /Un paso más/,
    ],
  ] as const)("an offline %s retries back to its form, calling nothing", async (step, handlers, heading) => {
    const ui = await h.open({ handlers });
    await signIn(ui);
    if (step === "second factor") {
      await ui.page.getByRole("heading", { name: /Un paso más/ }).waitFor();
      await typeCode(ui.page, "123456");
      await verify(ui.page).click();
    }
    await ui.page.getByRole("heading", { name: "Sin conexión" }).waitFor();
    await countOf(ui.page.getByRole("alert")).toBe(0);
    const before = ui.calls.length;
    await ui.page.getByRole("button", { name: "Reintentar" }).click();
    await ui.page.getByRole("heading", { name: heading }).waitFor();
    await countOf(ui.page.getByRole("alert")).toBe(0);
    expect(ui.calls.slice(before).filter((c) => c.command !== "get_status")).toEqual([]);
  });

  it("a failed profile read is offline; its retry restores and reads the profile again", async () => {
    let profileReads = 0;
    const restore = deferred<boolean>();
    const ui = await h.open({
      handlers: {
        restore_session: () => (profileReads === 0 ? true : restore.promise),
        get_me: () => (++profileReads === 1 ? reject(record("SERVICE_UNAVAILABLE")) : ME),
      },
    });
    await ui.page.getByRole("heading", { name: "Sin conexión" }).waitFor();
    await ui.page.getByRole("button", { name: "Reintentar" }).click();
    await ui.page.getByRole("button", { name: "Conectando…" }).waitFor();
    expect(await ui.page.getByRole("button", { name: "Volver al inicio" }).isDisabled()).toBe(true);
    restore.resolve(true);
    await ui.page.getByRole("heading", { name: "Mi cuenta" }).waitFor();
    expect(ui.commands().filter((c) => c === "restore_session")).toHaveLength(2);
  });

  it("shows the offline view in English too, and its back link signs out", async () => {
    const ui = await h.open({ handlers: { restore_session: () => reject(record("OFFLINE", "x", true)), logout: () => null } });
    await ui.page.getByRole("heading", { name: "Sin conexión" }).waitFor();
    await ui.page.getByLabel("Idioma del launcher").selectOption("en");
    await ui.page.getByRole("heading", { name: "Offline" }).waitFor();
    await textOf(ui.page.locator(".offline-text")).toBe("We couldn't connect to L2 Marlin.Check your connection and try again.");
    await ui.page.getByRole("button", { name: "Back to sign in" }).click();
    await ui.page.getByRole("heading", { name: "Welcome back" }).waitFor();
    expect(ui.commands()).toContain("logout");
  });
});

async function pasteInto(page: Page, n: number, text: string) {
  await box(page, n).focus();
  await box(page, n).evaluate((input, pasted) => {
    const data = new DataTransfer();
    data.setData("text", pasted);
    const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    if (input.dispatchEvent(event)) {
      // What the browser does with a paste the page leaves alone: insert the text.
      document.execCommand("insertText", false, pasted);
    }
  }, text);
}
