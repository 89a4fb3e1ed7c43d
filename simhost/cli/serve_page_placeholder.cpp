// A bare page for builds without the live page: it shows the transcript and
// the state, sends a typed session line as a step, and saves.
#include "simhost/cli/serve_page.h"

namespace simhost::cli {

namespace {

// Loading the page asks for /api/state once; after that the panes change only when a step is
// answered. call sends a GET without a body and a POST with JSON when one is given, and turns a
// refused request into an exception whose text lands in the status line. A step that was not
// carried out is a normal answer with ok false, so its state is shown too. The text must not hold
// a closing parenthesis followed directly by a double quote, which would end the raw string.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>simhost serve</title>
<style>
body { font: 14px sans-serif; margin: 1em; }
pre { background: #f4f4f4; padding: 0.5em; max-height: 40vh; overflow: auto; }
input { width: 30em; }
</style>
</head>
<body>
<h1>simhost serve</h1>
<p>This build has no 3D page: type session lines (as for <code>simhost run</code>) to run them as steps.</p>
<form id="form"><input id="step" placeholder="pick ctrl at 0 -3 0" autofocus> <button>Run</button>
<button type="button" id="save">Save</button></form>
<p id="status"></p>
<h2>Transcript</h2>
<pre id="transcript"></pre>
<h2>State</h2>
<pre id="state"></pre>
<script>
const status = document.getElementById("status");
function show(state) {
  document.getElementById("transcript").textContent = state.transcript.join("\n");
  const { transcript, mesh, ...rest } = state;
  document.getElementById("state").textContent = JSON.stringify(rest, null, 1);
}
async function call(path, body) {
  const response = await fetch(path, body === undefined ? {} : {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  const answer = await response.json();
  if (!response.ok) throw new Error(answer.error);
  return answer;
}
document.getElementById("form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    const answer = await call("/api/step", { step: document.getElementById("step").value });
    status.textContent = answer.ok ? "done" : "not carried out: " + answer.failure;
    show(answer.state);
  } catch (error) { status.textContent = String(error); }
});
document.getElementById("save").addEventListener("click", async () => {
  try { status.textContent = "written: " + (await call("/api/save", {})).written; }
  catch (error) { status.textContent = String(error); }
});
call("/api/state").then(show, (error) => { status.textContent = String(error); });
</script>
</body>
</html>
)";

}  // namespace

// The view refers to a string literal, which lives as long as the program, so callers need neither
// copy nor free it.
std::string_view livePageHtml()
{
    return kPage;
}

}  // namespace simhost::cli
