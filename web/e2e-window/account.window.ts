// The account through the real window: the sign-in with the second factor,
// the dashboard, the session and the language kept across a restart of the
// launcher and of the backend, a refused refresh sending the player back to
// the sign-in, and the form's own checks in the launcher's language on a
// machine whose locale is C.UTF-8.
import { join } from "node:path";
import { expect, it } from "vitest";
import { launcherItems } from "./keyring";
import { demoTemplate, requestsTo, launchAgainstDemo, signInWithFactor } from "./journeys";
import { clickButton, pressMainButton, recordEvent, recorded, textOf, waitForText, waitForView } from "./page";
import { until } from "./processes";
import { scaled } from "./time-factor";
import { catalogueMessage, exactly } from "./catalogue";
import { ACCOUNT, worldPerTest } from "./world";

const world = worldPerTest();

it("signs in with the second factor to the dashboard, and a restart of launcher and backend keeps the session and the language", async () => {
  const first = await launchAgainstDemo(world());
  await signInWithFactor(first, true);
  const { session } = first;
  // The address is shown masked.
  await waitForText(session, ".account-email", /^d\*\*\*@l2marlin\.example$/);
  await waitForText(session, ".server-pill.tone-success", /^Servidor online$/);
  await until("the news", async () => ((await session.findAll(".news-carousel .news-title")).length > 0 ? true : undefined));
  expect(await textOf(session, ".news-carousel .news-title")).not.toBe("");
  await until("a news image", () => session.execute<boolean>('return !!document.querySelector("img.news-art[src^=\\"data:image/\\"]");'));
  expect(await launcherItems()).toHaveLength(1);

  await session.click(await session.find('.titlebar .language-select option[value="en"]'));
  await waitForText(session, ".server-pill", /^Server online$/);
  await world().close(first);
  // A server remembers the sessions it issued when it starts again.
  await world().restartBackend();

  const second = await world().launch();
  // A refused session would end on the sign-in view with the expiry notice.
  await waitForView(second.session, "main");
  // Back through the remembered refresh token, not a new sign-in.
  expect(await requestsTo(world(), "POST", "/refresh")).toBe(1);
  expect(await requestsTo(world(), "POST", "/login")).toBe(0);
  await waitForText(second.session, ".server-pill", /^Server online$/);
  await waitForText(second.session, ".account-email", /^d\*\*\*@l2marlin\.example$/);
  expect(await second.session.execute("return document.documentElement.lang;")).toBe("en");
  expect(await launcherItems()).toHaveLength(1);

  // Signing out forgets the stored session.
  await clickButton(second.session, ".sidebar-footer", /^Sign out$/);
  await waitForView(second.session, "login");
  await until("the stored session to go", async () => ((await launcherItems()).length === 0 ? true : undefined));
  await world().close(second);
});

it("starts on the sign-in view when the remembered session's refresh is answered 401", async () => {
  const first = await launchAgainstDemo(world());
  await signInWithFactor(first, true);
  await world().close(first);
  // The backend forgets every token: the stored refresh token is refused.
  await world().backend!.control("POST", "/demo-control/reject-refresh");

  const second = await world().launch();
  await waitForView(second.session, "login");
  expect(await requestsTo(world(), "POST", "/refresh")).toBe(1);
  expect(await requestsTo(world(), "POST", "/login")).toBe(1);
  await until("the refused session to be forgotten", async () => ((await launcherItems()).length === 0 ? true : undefined));
  await world().close(second);
});

it("goes back to the sign-in view with the expiry notice when the backend refuses the session's access", async () => {
  const run = await launchAgainstDemo(world());
  await signInWithFactor(run, false);
  expect(await launcherItems()).toHaveLength(0);
  await world().backend!.control("POST", "/demo-control/expire-access");

  // The next command that needs the session meets the refusal.
  await pressMainButton(run.session, /DESCARGAR/);
  await waitForView(run.session, "login");
  await waitForText(run.session, '.auth-form [role="alert"]', /^Tu sesión terminó\. Inicia sesión de nuevo\.$/);
  await world().close(run);
});

it("without a reachable keyring, keep-me-signed-in fails at the second factor with the credential-storage message, not the expiry notice", async () => {
  await world().startBackend(demoTemplate());
  // No session bus at all: the Secret Service cannot be reached.
  const run = await world().launch({ DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(world().root, "no-session-bus")}` });
  const { session } = run;
  await waitForView(session, "login");
  await recordEvent(session, "session_expired");
  await signInWithFactor(run, true, "login");
  const alert = '.auth-form [role="alert"]';
  await waitForText(session, alert, exactly(catalogueMessage("CREDENTIAL_STORAGE")));
  // Back on the sign-in form, the address typed before the second factor is still there.
  expect(await session.property(await session.find("#login-email"), "value")).toBe(ACCOUNT.email);
  // Nothing later (the expiry notice above all) replaces it.
  await new Promise((done) => setTimeout(done, scaled(1_500)));
  expect(await textOf(session, alert)).toBe(catalogueMessage("CREDENTIAL_STORAGE"));
  expect(await recorded(session, "session_expired")).toEqual([]);
  // Signed out: the token the backend gave was revoked at once.
  expect(await requestsTo(world(), "POST", "/logout")).toBe(1);

  // The same sign-in without keeping the session works on this desktop.
  await signInWithFactor(run, false);
  await world().close(run);
});

it("says what is wrong with the sign-in form in the launcher's language, not the engine's", async () => {
  const run = await launchAgainstDemo(world());
  const { session } = run;
  const alert = '.auth-form [role="alert"]';
  await session.click(await session.find(".auth-form button[type=submit]"));
  await waitForText(session, alert, /^Escribe tu correo electrónico\.$/);
  await session.type(await session.find("#login-email"), "demo");
  await session.click(await session.find(".auth-form button[type=submit]"));
  await waitForText(session, alert, /^Escribe un correo electrónico válido, como tu@correo\.com\.$/);
  await session.click(await session.find('.titlebar .language-select option[value="en"]'));
  await waitForText(session, alert, /^Enter a valid email address, such as you@email\.com\.$/);
  expect(await requestsTo(world(), "POST", "/login")).toBe(0);
  await world().close(run);
});
