// The script-friendly object from JScript, against the sample historian loaded from the test's
// history and events files (TZ=UTC). JScript passes no variables: every member whose [out]
// parameters are left out returns an object that carries them. Every check prints
// "FAILED CHECK" when it fails; the last line proves that the script ran to its end.
var failures = 0;
function check(condition, what) {
  if (condition) {
    WScript.Echo("ok: " + what);
  } else {
    WScript.Echo("FAILED CHECK: " + what);
    failures++;
  }
}
function list(safeArray) { return new VBArray(safeArray).toArray(); }

var s = new ActiveXObject("Quenvale.TarvixHDAScript");
s.Connect("Quenvale.TarvixHDASim");
check(s.HistorianStatus == 1, "the history file loaded");

// JScript arrays (objects with length and index properties), the count left out as null.
var r = s.GetItemHandles(null, ["Line1.Conveyor.Speed", "Line1.Note"], [1, 2]);
var handles = list(r.ServerHandles);
check(handles.length == 2 && list(r.Errors)[0] == 0, "two handles, no errors");
var speed = handles[0];

// Raw read with a relative end time; the outputs come back as one object.
var raw = s.SyncRead.ReadRaw("3/29/2026 12:00:00 AM", "NOW", 0, 0, 0, 1, [speed]);
check(list(raw.pError)[0] == 0, "read raw: no item error");
var data = list(raw.pData)[0].UnpackData();
var values = list(data.pValues);
check(values.length == 3 && values[0] == 1.5 && values[2] == 1.75, "raw values " + values.join(" "));
check(list(data.pQualities)[0] == 192, "quality 192");

// Processed read: the average over the first minute.
var processed = s.SyncRead.ReadProcessed("3/29/2026 12:00:00 AM", "3/29/2026 12:01:00 AM", "60S", 0, 1, [speed], [3]);
var average = list(list(processed.pData)[0].UnpackData().pValues);
check(average.length >= 1, "a processed value: " + average[0]);

// Insert a value (the timestamp as local text) and an annotation, then read them back.
var ins = s.SyncUpdate.Insert(1, [speed], ["3/29/2026 12:00:30 AM"], [2.5], [192]);
check(list(ins.pError)[0] == 0, "inserted a value");
var ann = s.SyncAnnotations.Insert(1, [speed], ["3/29/2026 12:00:30 AM"], ["belt checked"]);
check(list(ann.pError)[0] == 0, "inserted an annotation");
values = list(list(s.SyncRead.ReadRaw("3/29/2026 12:00:00 AM", "NOW", 0, 0, 0, 1, [speed]).pData)[0].UnpackData().pValues);
check(values.length == 4 && values[3] == 2.5, "the inserted value reads back");
var notes = list(s.SyncAnnotations.Read("3/29/2026 12:00:00 AM", "NOW", 1, [speed]).pData)[0].UnpackAnnotation();
check(list(notes.pAnnotations)[0] == "belt checked", "the annotation reads back");

// Browsing through the outputs object, For Each through Enumerator.
var browser = s.CreateBrowser(0, [], [], []).ppBrowser;
var names = [];
for (var en = new Enumerator(browser.GetEnum(3)); !en.atEnd(); en.moveNext()) names.push(en.item());
check(names.length == 3, "three items: " + names.join(", "));

// Event search.
var found = s.EventSearch.SearchRead("3/29/2026 12:00:00 AM", "NOW", 0, 1, [3], [500], [0]);
check(found.pCount == 1 && list(found.pEvent)[0].Message == 'Speed "high"', "one event of severity 500 or more");

// Errors: e.message says what was wrong.
try {
  s.SyncUpdate.Insert(2, [speed, speed], ["3/29/2026", "3/29/2026"], [1, 2], [192, "good"]);
  check(false, "a bad element fails the call");
} catch (e) {
  check(e.message.indexOf("Qualities: element 2 (index 1)") == 0, "the error names the element: " + e.message);
}
try {
  s.SyncRead.ReadRaw("not a time", "NOW", 0, 0, 0, 1, [speed]);
  check(false, "an unreadable time fails");
} catch (e) {
  check(e.message.indexOf("ReadRaw: ") == 0, "the historian's text: " + e.message);
}
// Time arguments are passed by value from JScript, and the outputs object carries no times.
var st = "4/30/2026 11:00:00 PM", en = 46143.5;
var out = s.SyncRead.ReadRaw(st, en, 0, 0, 0, 1, [speed]);
var hasStart = true;
try { hasStart = out.StartTime !== undefined; } catch (e) { hasStart = false; }
check(typeof st == "string" && typeof en == "number" && !hasStart, "the times are not outputs");

// A script array's length is bounded before anything is made from it.
var lengths = [536870912, 2147483647, -1, NaN, 1e10, 2.5];
for (var i = 0; i < lengths.length; i++) {
  try {
    s.ValidateItemHandles(null, {length: lengths[i]});
    check(false, "length " + lengths[i] + " is refused");
  } catch (e) {
    var code = e.number < 0 ? e.number + 4294967296 : e.number;
    var expected = lengths[i] == 536870912 || lengths[i] == 2147483647 ? 0x8007000E : 0x80070057;
    check(code == expected && e.message.indexOf("ItemIDs") == 0,
          "length " + lengths[i] + " refused: 0x" + code.toString(16) + " " + e.message);
  }
}
s.Disconnect();

WScript.Echo(failures == 0 ? "RESULT: PASS" : "RESULT: " + failures + " FAILED");
