// Shows the running version so the page proves the bridge works.
const out = document.getElementById("version");
if (window.__DRAVELO__) {
  window.__DRAVELO__.invoke("shell.app_version", {}).then(
    (v) => { out.textContent = "Version " + v; },
    (e) => { out.textContent = String(e); },
  );
}
