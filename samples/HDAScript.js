// Quenvale.TarvixHDAScript from JScript: the same tour as HDAScript.vbs. JScript cannot pass
// variables for [out] parameters: a member called without them returns an object whose
// properties carry them (pData, pError, ...). Arrays come back as VARIANT arrays: read them with
// new VBArray(a).toArray(). Run with:  cscript //nologo HDAScript.js
//
// It runs against the sample historian's demo plant as it stands, and against the files named by
// TVXHDASIM_HISTORY, TVXHDASIM_ITEMS and TVXHDASIM_EVENTS, such as the example files beside it.
// Wine's JScript cannot read DATE values, so this sample prints no timestamps and reads March
// 2026 as a whole (the demo plant and the example files both lie in it, in every time zone).
function list(a) { return new VBArray(a).toArray(); }

var hda = new ActiveXObject("Quenvale.TarvixHDAScript");
hda.Connect("Quenvale.TarvixHDASim");
hda.ClientName = "HDAScript sample";  // the user named in edits and annotations
WScript.Echo("Connected: " + hda.HistorianStatusString + " (" + hda.HistorianVendorInfo + ")");

var browser = hda.CreateBrowser(0, [], [], []).ppBrowser;
var items = [], itemId = null, preferred = null;
for (var e = new Enumerator(browser.GetEnum(3)); !e.atEnd(); e.moveNext()) {
  var leaf = e.item();
  items.push(leaf);
  if (itemId === null) itemId = leaf;
  if (leaf === "Plant.Boiler.Temperature" || leaf === "Line1.Conveyor.Speed") preferred = leaf;
}
if (preferred !== null) itemId = preferred;
WScript.Echo("Items: " + items.join(", "));
WScript.Echo("Reading " + itemId);

var handles = list(hda.GetItemHandles(1, [itemId], [1]).ServerHandles);
var start = "2026-03-01 00:00", end = "2026-04-01 00:00";

// The first five stored values of the month (NumValues 5).
var raw = list(hda.SyncRead.ReadRaw(start, end, 5, 0, 0, 1, handles).pData)[0].UnpackData();
WScript.Echo("First raw values: " + list(raw.pValues).join(", ") + "; qualities " + list(raw.pQualities).join(", "));

// Daily averages (aggregate 3); the days without values have no good quality.
var daily = list(hda.SyncRead.ReadProcessed(start, end, "1D", 0, 1, handles, [3]).pData)[0].UnpackData();
var averages = list(daily.pValues), qualities = list(daily.pQualities), good = [];
for (var k = 0; k < averages.length; k++) if ((qualities[k] & 0xC0) === 0xC0) good.push(averages[k]);
WScript.Echo("Daily averages: " + averages.length + " days, with values: " + good.join(", "));

var at = "2026-03-31 12:00";
var inserted = hda.SyncUpdate.Insert(1, handles, [at], [2.5], [192]);
WScript.Echo("Insert: " + hda.GetErrorString(list(inserted.pError)[0]));
var noted = hda.SyncAnnotations.Insert(1, handles, [at], ["Checked"]);
WScript.Echo("Annotation: " + hda.GetErrorString(list(noted.pError)[0]));
raw = list(hda.SyncRead.ReadRaw("2026-03-31 00:00", end, 0, 0, 0, 1, handles).pData)[0].UnpackData();
WScript.Echo("Raw values of 31 March now: " + list(raw.pValues).join(", "));
var notes = list(hda.SyncAnnotations.Read("2026-03-31 00:00", end, 1, handles).pData)[0].UnpackAnnotation();
WScript.Echo("Notes: " + list(notes.pAnnotations).join(", ") + " (by " + list(notes.pUsers).join(", ") + ")");

var found = hda.EventSearch.SearchRead(start, end, 5, 1, [3], [500], [0]);
WScript.Echo("Events of severity 500 or more (at most 5): " + found.pCount);
var events = found.pCount > 0 ? list(found.pEvent) : [];
for (k = 0; k < events.length; k++) WScript.Echo("  " + events[k].Source + ": " + events[k].Message);

try {
  hda.SyncUpdate.Insert(1, handles, ["no date"], [1], [192]);
} catch (err) {
  WScript.Echo("A bad timestamp: " + err.message);
}
hda.Disconnect();
WScript.Echo("Sample finished.");
