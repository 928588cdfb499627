// A page that tries everything a page must not do, and reports what happened through the
// page interface.
const api = window.__REELHAUL__;
const report = (what, detail) => api.invoke("report", { what, detail: String(detail) });

document.addEventListener("securitypolicyviolation", (e) => report("csp", e.blockedURI));

(async () => {
  // Listening and the first command come a while after the load has ended, so that an event
  // handed over at the end of the load rather than at the first command would be lost here.
  if (document.readyState !== "complete") {
    await new Promise((resolve) => window.addEventListener("load", resolve));
  }
  await new Promise((resolve) => setTimeout(resolve, 300));
  api.listen("ping", (payload) => report("ping", JSON.stringify(payload)));
  report("inline", window.inlineRan === true ? "ran" : "blocked");
  report("style", getComputedStyle(document.body).backgroundColor);
  try {
    await fetch("http://127.0.0.1:9/data.json");
    report("fetch", "answered");
  } catch (e) {
    report("fetch", "failed");
  }
  const img = new Image();
  img.src = "http://127.0.0.1:9/poster.png";
  document.body.appendChild(img);

  const opened = window.open("https://example.invalid/popup");
  report("open", opened === null ? "null" : "window");

  try {
    await api.invoke("no_such_command");
    report("unknown", "resolved");
  } catch (e) {
    report("unknown", `${e instanceof Error}:${e.message}`);
  }
  try {
    await api.invoke("refuse");
    report("refused", "resolved");
  } catch (e) {
    report("refused", `${e instanceof Error}:${e.message}`);
  }
  const answer = await api.invoke("echo", { list: [1, "é", null], fn: () => 1 });
  report("echo", JSON.stringify(answer));
  // Parts of the page's script imported on demand come from the page's scheme; one that is not
  // there fails the import rather than leaving it pending.
  for (const name of ["./probe-part.js", "./no-such-part.js"]) {
    try {
      report("part", (await import(name)).state);
    } catch (e) {
      report("part", `failed:${e instanceof Error}`);
    }
  }
  const stop = await api.listen("ping", () => report("stopped-listener", "called"));
  stop();

  document.getElementById("away").click();
  location.href = "https://example.invalid/navigate";
  setTimeout(() => report("still-here", location.href), 700);
})();
