' The script-friendly object from VBScript, against the sample historian loaded from the test's
' history and events files (TVXHDASIM_HISTORY, TVXHDASIM_EVENTS; TZ=UTC). Every check prints
' "FAILED CHECK" when it fails; the last line proves that the script ran to its end.
Option Explicit

Dim failures
failures = 0

Sub Check(condition, what)
  If condition Then
    WScript.Echo "ok: " & what
  Else
    WScript.Echo "FAILED CHECK: " & what
    failures = failures + 1
  End If
End Sub

Dim s
Set s = CreateObject("Quenvale.TarvixHDAScript")
s.Connect "Quenvale.TarvixHDASim"
Check s.HistorianStatus = 1, "the history file loaded (status " & s.HistorianStatus & ")"

' Zero-based VBScript arrays and variables passed by reference; the count as the Parts have it.
Dim ids, clients, handles, errors
ids = Array("Line1.Conveyor.Speed", "Line1.Note", "No.Such.Item")
clients = Array(11, 12, 13)
s.GetItemHandles 3, ids, clients, handles, errors
Check LBound(handles) = 1 And UBound(handles) = 3, "handles from 1 to 3"
Check errors(1) = 0 And errors(2) = 0, "two items known"
Check errors(3) <> 0, "the unknown item has an error code"
Check InStr(s.GetErrorString(errors(3)), "not known") > 0, "its text: " & s.GetErrorString(errors(3))
Dim speed, count, e
speed = handles(1)
count = 0
For Each e In errors
  count = count + 1
Next
Check count = 3, "For Each over a result array"

' The count left out: taken from the array.
Dim h2, e2
s.GetItemHandles , Array("Line1.Conveyor.Speed"), Array(21), h2, e2
Check UBound(h2) = 1 And e2(1) = 0, "a count left out is the array's length"

' Raw read, the times as text in the local format; the time variables keep their text.
Dim st, en, data, perr, values, stamps, qualities
st = "3/29/2026 12:00:00 AM"
en = "3/29/2026 12:01:00 AM"
s.SyncRead.ReadRaw st, en, 0, 0, 0, 1, Array(speed), data, perr
Check VarType(st) = vbString And st = "3/29/2026 12:00:00 AM", "StartTime not written back (" & TypeName(st) & ")"
Check perr(1) = 0, "read raw: no item error"
data(1).UnpackData values, stamps, qualities
Check UBound(values) = 3, "three raw values (" & UBound(values) & ")"
Check values(1) = 1.5 And values(2) = 1.25 And values(3) = 1.75, "raw values 1.5 1.25 1.75"
Check qualities(1) = 192, "quality 192"
Check Abs(CDbl(stamps(2)) - CDbl(DateSerial(2026, 3, 29) + TimeSerial(0, 0, 10))) < 0.00001, "second stamp 00:00:10"

' Processed read: the average over one minute (aggregate 3 is the average).
Dim pdata, pv, pt, pq
s.SyncRead.ReadProcessed "3/29/2026 12:00:00 AM", "3/29/2026 12:01:00 AM", "60S", 0, 1, Array(speed), Array(3), pdata, perr
pdata(1).UnpackData pv, pt, pq
Check UBound(pv) >= 1, "one processed value (" & UBound(pv) & ")"

' Insert a value and an annotation, then read them back.
Dim at, ierr
at = DateSerial(2026, 3, 29) + TimeSerial(0, 0, 30)
s.SyncUpdate.Insert 1, Array(speed), Array(at), Array(2.5), Array(192), ierr
Check ierr(1) = 0, "inserted a value"
s.SyncAnnotations.Insert 1, Array(speed), Array(at), Array("belt checked"), ierr
Check ierr(1) = 0, "inserted an annotation"
s.SyncRead.ReadRaw DateSerial(2026, 3, 29), DateSerial(2026, 3, 29) + TimeSerial(0, 1, 0), 0, 0, 0, 1, Array(speed), data, perr
data(1).UnpackData values, stamps, qualities
Check UBound(values) = 4 And values(4) = 2.5, "the inserted value reads back"
Dim adata, texts, astamps, atimes, users
s.SyncAnnotations.Read DateSerial(2026, 3, 29), DateSerial(2026, 3, 30), 1, Array(speed), adata, perr
adata(1).UnpackAnnotation texts, astamps, atimes, users
Check UBound(texts) = 1 And texts(1) = "belt checked", "the annotation reads back"

' Browsing: the collection's For Each and Count.
Dim browser, leaves, leaf, n, nsType, berr, outputs
Set browser = s.CreateBrowser(0, Empty, Empty, Empty, nsType, berr)
Check nsType = 1, "a hierarchical namespace"
' Outputs left out: an object carries them, named as the parameters.
Set outputs = s.CreateBrowser()
Check outputs.pNameSpaceType = 1 And UBound(outputs.Errors) = 0, "the outputs object of CreateBrowser"
Set browser = outputs.ppBrowser
Set leaves = browser.GetEnum(3)
n = 0
For Each leaf In leaves
  n = n + 1
Next
Check n = 3 And leaves.Count = 3, "three items in the flat namespace (" & n & ")"

' Event search: one filter, the source.
Dim evErr, evCount, events
s.EventSearch.SearchRead DateSerial(2026, 3, 29), DateSerial(2026, 3, 30), 0, 1, Array(1), Array("Line1.Conveyor.*"), Array(0), evErr, evCount, events
Check evCount = 1, "one event found (" & evCount & ")"
Check events(1).Severity = 600 And events(1).ConditionName = "SpeedAlarm", "the event's severity and condition"

' A bad element fails the call before the historian sees it, with a text that says where.
' No member writes a time argument back: text stays text, a number stays a number.
Dim t1, t2
Sub CheckTimesKept(what)
  Check Err.Number = 0 And TypeName(t1) = "String" And t1 = "4/30/2026 11:00:00 PM" And _
        TypeName(t2) = "Double" And t2 = 46143.5, what & " keeps the time variables (" & TypeName(t1) & ", " & _
        TypeName(t2) & ", " & Err.Description & ")"
  Err.Clear
End Sub
On Error Resume Next
t1 = "4/30/2026 11:00:00 PM" : t2 = 46143.5
s.SyncRead.ReadRaw t1, t2, 0, 0, 0, 1, Array(speed), data, perr
CheckTimesKept "ReadRaw"
s.SyncRead.ReadProcessed t1, t2, "1H", 0, 1, Array(speed), Array(3), data, perr
CheckTimesKept "ReadProcessed"
s.SyncRead.ReadModified t1, t2, 0, 1, Array(speed), data, perr
CheckTimesKept "ReadModified"
s.SyncRead.ReadAttribute t1, t2, speed, 1, Array(1), data, perr
CheckTimesKept "ReadAttribute"
s.SyncAnnotations.Read t1, t2, 1, Array(speed), data, perr
CheckTimesKept "SyncAnnotations.Read"
s.EventSearch.SearchRead t1, t2, 0, 1, Array(1), Array("*"), Array(0), evErr, evCount, events
CheckTimesKept "SearchRead"
s.SyncUpdate.DeleteRaw t1, t2, 1, Array(speed), perr
CheckTimesKept "DeleteRaw"

s.SyncUpdate.Insert 2, Array(speed, speed), Array(at, "not a date"), Array(1, 2), Array(192, 192), ierr
Check Err.Number <> 0, "a bad element fails the call"
Check InStr(Err.Description, "TimeStamps: element 2 (index 1)") > 0, "the error names the element: " & Err.Description
Err.Clear
s.GetItemHandles 3, Array("a"), Array(1), h2, e2
Check InStr(Err.Description, "ItemIDs has 1 elements, but its count is 3") > 0, "count above the array: " & Err.Description
Err.Clear
s.SyncRead.ReadRaw "NOW-1H", "NOW", 0, 0, 0, 1, Array(-12345), data, perr
Check Err.Number = 0 And perr(1) <> 0, "an unknown handle is an item error"
Err.Clear
s.SyncRead.ReadRaw "not a time", "NOW", 0, 0, 0, 1, Array(speed), data, perr
Check Err.Number <> 0 And InStr(Err.Description, "ReadRaw") = 1, "the historian's failure explained: " & Err.Description
Err.Clear
s.Disconnect
s.SyncRead.ReadRaw "NOW-1H", "NOW", 0, 0, 0, 1, Array(speed), data, perr
Check Err.Number <> 0 And Len(Err.Description) > 0, "after Disconnect: " & Err.Description
On Error GoTo 0

If failures = 0 Then
  WScript.Echo "RESULT: PASS"
Else
  WScript.Echo "RESULT: " & failures & " FAILED"
End If
