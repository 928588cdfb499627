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
  // A long payload is reported by its length and a digest (what the page sends back is held
  // to a megabyte), and its rows are watched until the script engine collects them.
  const collected = new FinalizationRegistry((n) => report("collected", n));
  const digest = (text) => {
    let h = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) {
      h ^= text.charCodeAt(i);
      h = Math.imul(h, 0x01000193) >>> 0;
    }
    return h;
  };
  api.listen("ping", (payload) => {
    const text = JSON.stringify(payload);
    if (text.length <= 1000000) return report("ping", text);
    collected.register(payload.rows, String(payload.n));
    return report("ping", `long ${text.length} ${digest(text)}`);
  });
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
