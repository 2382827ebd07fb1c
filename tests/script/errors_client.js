// What a JScript user reads in the exception of a failing call of TVXHDAAuto: its number and a
// message that says what to do, the historian's own text in its locale. Every check prints
// "FAILED CHECK" when it fails; the last line proves that the script ran to its end.
var failures = 0;
function check(condition, what) {
  WScript.Echo((condition ? "ok: " : "FAILED CHECK: ") + what);
  if (!condition) failures++;
}
function failureOf(call) {
  try {
    call();
  } catch (e) {
    return e;
  }
  return null;
}
var E_FAIL = -2147467259;
var notConnected = "not connected to a historian: call Connect first";

var server = new ActiveXObject("Quenvale.TarvixHDAAuto");
var e = failureOf(function () { return server.HistorianStatus; });
check(e !== null && e.number === E_FAIL, "HistorianStatus before Connect fails with E_FAIL (" + (e && e.number) + ")");
check(e !== null && e.message === notConnected, "and says: " + (e && e.message));

e = failureOf(function () { server.Connect("No.Such.Historian.4711"); });
check(e !== null && e.message === "no historian is registered under the ProgID 'No.Such.Historian.4711' on this machine",
      "Connect names the ProgID: " + (e && e.message));

server.Connect("Quenvale.TarvixHDASim");
server.LocaleID = 0x407;
e = failureOf(function () { server.LocaleID = 0x40C; });
check(e !== null && e.message === "LocaleID: Ein Argument ist ung\u00fcltig.", "the historian's German text: " + (e && e.message));
server.LocaleID = 0x409;
server.Disconnect();

// The script object passes TVXHDAAuto's description on after the member's name.
var s = new ActiveXObject("Quenvale.TarvixHDAScript");
e = failureOf(function () { return s.HistorianStatus; });
check(e !== null && e.number === E_FAIL, "the script object's HistorianStatus before Connect fails with E_FAIL (" + (e && e.number) + ")");
check(e !== null && e.message === "HistorianStatus: " + notConnected, "and says: " + (e && e.message));
s.Connect("Quenvale.TarvixHDASim");
var outputs = s.GetItemHandles(1, ["Line1.Conveyor.Speed"], [1]);
var handle = new VBArray(outputs.ServerHandles).toArray()[0];
var badStart = "ReadRaw: StartTime: 'not a time' is neither a date nor a relative time";
e = failureOf(function () { s.SyncRead.ReadRaw("not a time", "NOW", 0, 0, 0, 1, [handle]); });
check(e !== null && e.number === -2147024809, "ReadRaw with a bad time text fails with E_INVALIDARG (" + (e && e.number) + ")");
check(e !== null && e.message.substring(0, badStart.length) === badStart, "and names the argument: " + (e && e.message));
s.Disconnect();

WScript.Echo(failures === 0 ? "RESULT: PASS" : "RESULT: " + failures + " failed checks");
