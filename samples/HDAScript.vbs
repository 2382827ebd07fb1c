' Quenvale.TarvixHDAScript from VBScript: connect to the sample historian, list its namespace,
' read raw and processed history, insert a value and an annotation, read them back and search
' the event messages. Run with:  cscript //nologo HDAScript.vbs
'
' It runs against the sample historian's demo plant as it stands, and against history, item and
' event files named by TVXHDASIM_HISTORY, TVXHDASIM_ITEMS and TVXHDASIM_EVENTS, such as the
' example files beside it (plant.csv, plant_items.csv, plant_events.csv). It reads the item
' Plant.Boiler.Temperature or Line1.Conveyor.Speed (else the first one it finds) in the day from
' the first value the historian holds for it. Its times are that value's time moved by whole
' hours or days, which exist in every time zone (a local time inside a daylight-saving gap does
' not: plant.csv's value lies half a second before Berlin's clocks go forward).
Option Explicit

Dim hda, browser, nsType, errors, leaves, leaf, itemId, preferred
Set hda = CreateObject("Quenvale.TarvixHDAScript")
hda.Connect "Quenvale.TarvixHDASim"
hda.ClientName = "HDAScript sample"   ' the user named in edits and annotations
WScript.Echo "Connected: " & hda.HistorianStatusString & " (" & hda.HistorianVendorInfo & ")"

' The namespace, flat.
Set browser = hda.CreateBrowser(0, Empty, Empty, Empty, nsType, errors)
Set leaves = browser.GetEnum(3)
WScript.Echo "Items (" & leaves.Count & "):"
itemId = ""
For Each leaf In leaves
  WScript.Echo "  " & leaf
  If itemId = "" Then itemId = leaf
  If leaf = "Plant.Boiler.Temperature" Or leaf = "Line1.Conveyor.Speed" Then preferred = leaf
Next
If preferred <> "" Then itemId = preferred

' Plain VBScript arrays (from 0) and variables: the script object takes them as they are.
Dim handles, k
hda.GetItemHandles 1, Array(itemId), Array(1), handles, errors
If errors(1) <> 0 Then
  WScript.Echo itemId & ": " & hda.GetErrorString(errors(1))
  WScript.Quit 1
End If

' The first stored value (NumValues 1 from long ago); then at most ten values of the day from it.
Dim startTime, endTime, data, values, stamps, qualities
hda.SyncRead.ReadRaw DateSerial(1990, 1, 1), Now, 1, 0, 0, 1, handles, data, errors
data(1).UnpackData values, stamps, qualities
startTime = stamps(1)
endTime = startTime + 1
hda.SyncRead.ReadRaw startTime, endTime, 10, 0, 0, 1, handles, data, errors
data(1).UnpackData values, stamps, qualities
WScript.Echo "Raw values of " & itemId & ":"
For k = 1 To UBound(values)
  WScript.Echo "  " & stamps(k) & "  " & values(k) & "  quality " & qualities(k)
Next

' Processed: the average (aggregate 3) of each 6 hours.
hda.SyncRead.ReadProcessed startTime, endTime, "6H", 0, 1, handles, Array(3), data, errors
data(1).UnpackData values, stamps, qualities
WScript.Echo "Averages of 6 hours:"
For k = 1 To UBound(values)
  WScript.Echo "  " & stamps(k) & "  " & values(k) & "  quality " & qualities(k)
Next

' Insert a value and an annotation an hour before the first value, and read both back.
Dim at, users, times
at = startTime - TimeSerial(1, 0, 0)
hda.SyncUpdate.Insert 1, handles, Array(at), Array(2.5), Array(192), errors
WScript.Echo "Insert: " & hda.GetErrorString(errors(1))
hda.SyncAnnotations.Insert 1, handles, Array(at), Array("Checked"), errors
WScript.Echo "Annotation: " & hda.GetErrorString(errors(1))
hda.SyncRead.ReadRaw at, endTime, 2, 0, 0, 1, handles, data, errors
data(1).UnpackData values, stamps, qualities
WScript.Echo "The first two raw values now:"
For k = 1 To UBound(values)
  WScript.Echo "  " & stamps(k) & "  " & values(k)
Next
hda.SyncAnnotations.Read at, endTime, 1, handles, data, errors
data(1).UnpackAnnotation values, stamps, times, users
For k = 1 To UBound(values)
  WScript.Echo "  note at " & stamps(k) & ": " & values(k) & " (by " & users(k) & ")"
Next

' Event messages of severity 500 or more in that day (at most 5).
Dim count, events
hda.EventSearch.SearchRead at, endTime, 5, 1, Array(3), Array(500), Array(0), errors, count, events
WScript.Echo "Events: " & count
For k = 1 To count
  WScript.Echo "  " & events(k).Time & "  " & events(k).Source & ": " & events(k).Message
Next

' A mistake is explained by the error's description.
On Error Resume Next
hda.SyncUpdate.Insert 1, handles, Array("no date"), Array(1), Array(192), errors
WScript.Echo "A bad timestamp: " & Err.Description
On Error GoTo 0

hda.Disconnect
WScript.Echo "Sample finished."
