// Quenvale.TarvixHDAScript from JScript: the same tour as HDAScript.vbs. JScript cannot pass
// variables for [out] parameters: a member called without them returns an object whose
// properties carry them (pData, pError, ...). Arrays come back as VARIANT arrays: read them with
// new VBArray(a).toArray(). Run with:  cscript //nologo HDAScript.js
// (Wine's JScript cannot read DATE values; this sample prints no timestamps for that reason.)
function list(a) { return new VBArray(a).toArray(); }

var hda = new ActiveXObject("Quenvale.TarvixHDAScript");
hda.Connect("Quenvale.TarvixHDASim");
WScript.Echo("Connected: " + hda.HistorianStatusString + " (" + hda.HistorianVendorInfo + ")");

var browser = hda.CreateBrowser(0, [], [], []).ppBrowser;
var items = [];
for (var e = new Enumerator(browser.GetEnum(3)); !e.atEnd(); e.moveNext()) items.push(e.item());
WScript.Echo("Items: " + items.join(", "));

var handles = list(hda.GetItemHandles(1, ["Line1.Conveyor.Speed"], [1]).ServerHandles);
var start = "3/29/2026 12:00:00 AM", end = "3/29/2026 12:01:00 AM";

var raw = list(hda.SyncRead.ReadRaw(start, end, 0, 0, 0, 1, handles).pData)[0].UnpackData();
WScript.Echo("Raw values: " + list(raw.pValues).join(", ") + "; qualities " + list(raw.pQualities).join(", "));

var averages = list(hda.SyncRead.ReadProcessed(start, end, "30S", 0, 1, handles, [3]).pData)[0].UnpackData();
WScript.Echo("Averages of 30 s: " + list(averages.pValues).join(", "));

var inserted = hda.SyncUpdate.Insert(1, handles, ["3/29/2026 12:00:30 AM"], [2.5], [192]);
WScript.Echo("Insert: " + hda.GetErrorString(list(inserted.pError)[0]));
var noted = hda.SyncAnnotations.Insert(1, handles, ["3/29/2026 12:00:30 AM"], ["Belt checked"]);
WScript.Echo("Annotation: " + hda.GetErrorString(list(noted.pError)[0]));
raw = list(hda.SyncRead.ReadRaw(start, end, 0, 0, 0, 1, handles).pData)[0].UnpackData();
WScript.Echo("Raw values now: " + list(raw.pValues).join(", "));
var notes = list(hda.SyncAnnotations.Read(start, end, 1, handles).pData)[0].UnpackAnnotation();
WScript.Echo("Notes: " + list(notes.pAnnotations).join(", ") + " (by " + list(notes.pUsers).join(", ") + ")");

var found = hda.EventSearch.SearchRead(start, "3/30/2026", 0, 1, [3], [500], [0]);
WScript.Echo("Events: " + found.pCount);
var events = found.pCount > 0 ? list(found.pEvent) : [];
for (var k = 0; k < events.length; k++) WScript.Echo("  " + events[k].Source + ": " + events[k].Message);

try {
  hda.SyncUpdate.Insert(1, handles, ["no date"], [1], [192]);
} catch (err) {
  WScript.Echo("A bad timestamp: " + err.message);
}
hda.Disconnect();
WScript.Echo("Sample finished.");
