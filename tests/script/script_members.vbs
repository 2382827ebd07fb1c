' A smoke over the members of Quenvale.TarvixHDAScript that the other clients and the samples do
' not call, against the sample historian (the test's history and events files, TZ=UTC): each
' call succeeds and hands back something of the expected kind. Every check prints "FAILED CHECK"
' when it fails; the last line proves that the script ran to its end.
Option Explicit

Dim failures
failures = 0

Sub Check(condition, what)
  If Err.Number <> 0 Then
    WScript.Echo "FAILED CHECK: " & what & " (" & Err.Description & ")"
    failures = failures + 1
    Err.Clear
  ElseIf condition Then
    WScript.Echo "ok: " & what
  Else
    WScript.Echo "FAILED CHECK: " & what
    failures = failures + 1
  End If
End Sub

On Error Resume Next
Dim s
Set s = CreateObject("Quenvale.TarvixHDAScript")
s.Connect "Quenvale.TarvixHDASim"
Check True, "Connect"
s.ClientName = "members smoke"
Check True, "ClientName"

' The server object's own members.
Check CDbl(s.HistorianStartTime) > 0 And CDbl(s.HistorianCurrentTime) > 0, "start and current time"
Check s.HistorianMajorVersion >= 0 And s.HistorianMinorVersion >= 0 And s.HistorianBuildNumber >= 0, "version words"
Check Len(s.HistorianStatusString) > 0, "status string"
Dim locale, locales
locale = s.LocaleID
s.LocaleID = locale
Check s.LocaleID = locale, "LocaleID get and put"
s.QueryAvailableLocaleIDs locales
Check IsArray(locales), "QueryAvailableLocaleIDs"
Dim n, ids, names, descs, types
s.GetItemAttributes n, ids, names, descs, types
Check n > 0 And UBound(names) = n, "GetItemAttributes (" & n & ")"
s.GetAggregates n, ids, names, descs
Check n > 0 And UBound(ids) = n, "GetAggregates (" & n & ")"
Dim handles, errors, speed
s.GetItemHandles , Array("Line1.Conveyor.Speed"), Array(5), handles, errors
speed = handles(1)
s.ValidateItemHandles , Array("Line1.Conveyor.Speed", "No.Such.Item"), errors
Check errors(1) = 0 And errors(2) <> 0, "ValidateItemHandles"

' Reads and what their data objects hand out.
Dim data, perr, values, stamps, qualities, mtimes, edits, users
s.SyncRead.ReadAtTime 0, , Array(DateSerial(2026, 3, 29) + TimeSerial(0, 0, 10)), , Array(speed), data, perr
data(1).UnpackData values, stamps, qualities
Check perr(1) = 0 And values(1) = 1.25 And data(1).Count = 1 And data(1).ClientHandle = 5, "ReadAtTime, Count, ClientHandle"
s.SyncRead.ReadProcessed DateSerial(2026, 3, 29), DateSerial(2026, 3, 29) + TimeSerial(0, 1, 0), "60S", 0, , Array(speed), Array(3), data, perr
Check data(1).Aggregate = 3, "Aggregate"
s.SyncRead.ReadAttribute DateSerial(2026, 3, 29), DateSerial(2026, 3, 30), speed, , Array(1), data, perr
data(1).UnpackAttribute values, stamps
Check perr(1) = 0 And data(1).Attribute = 1 And IsArray(values), "ReadAttribute, Attribute, UnpackAttribute"

' Updates, then the modifications they logged.
Dim at, up
Set up = s.SyncUpdate
at = DateSerial(2026, 3, 29) + TimeSerial(0, 0, 10)
Check up.Capabilities <> 0 And s.SyncAnnotations.Capabilities <> 0, "Capabilities"
up.Replace , Array(speed), Array(at), Array(9.5), Array(192), perr
Check perr(1) = 0, "Replace"
up.InsertReplace , Array(speed), Array(at + TimeSerial(0, 0, 1)), Array(9.75), Array(192), perr
Check perr(1) >= 0, "InsertReplace (item code " & perr(1) & ")"
up.DeleteAtTime , Array(speed), Array(at + TimeSerial(0, 0, 1)), perr
Check perr(1) = 0, "DeleteAtTime"
up.DeleteRaw DateSerial(2026, 3, 29) + TimeSerial(0, 0, 15), DateSerial(2026, 3, 29) + TimeSerial(0, 0, 25), , Array(speed), perr
Check perr(1) = 0, "DeleteRaw"
s.SyncRead.ReadModified DateSerial(2026, 3, 29), DateSerial(2026, 3, 30), 0, , Array(speed), data, perr
data(1).UnpackModification stamps, qualities, values, mtimes, edits, users
Check perr(1) = 0 And UBound(edits) >= 1, "ReadModified, UnpackModification (" & UBound(edits) & " edits)"

' Browsing by position.
Dim browser, branches, leaves, leaf, nsType, berr
Set browser = s.CreateBrowser(0, Empty, Empty, Empty, nsType, berr)
Set branches = browser.GetEnum(1)
Check branches.Count > 0, "branches (" & branches.Count & ")"
For Each leaf In branches
  browser.ChangeBrowsePosition 2, leaf
  Exit For
Next
Check Len(browser.BranchPosition) > 0, "ChangeBrowsePosition down, BranchPosition " & browser.BranchPosition
Set leaves = browser.GetEnum(2)
Check Len(leaves.CurrentPosition) > 0, "CurrentPosition " & leaves.CurrentPosition
For Each leaf In leaves
  Check Len(browser.GetItemID(leaf)) > Len(leaf), "GetItemID " & browser.GetItemID(leaf)
  Exit For
Next
browser.ChangeBrowsePosition 1
Check browser.BranchPosition = "", "ChangeBrowsePosition up"

' Every property of an event record.
Dim evErr, evCount, events, e
s.EventSearch.SearchRead DateSerial(2026, 3, 29), DateSerial(2026, 3, 30), 0, 1, Array(3), Array(500), Array(0), evErr, evCount, events
Set e = events(1)
Check e.Source = "Line1.Conveyor.Speed" And CDbl(e.Time) > 0 And Len(e.Message) > 0, "Source, Time, Message"
Check e.EventCategory = 1 And e.Severity = 600 And IsArray(e.OpcEventAttributeIDs), "EventCategory, Severity, OpcEventAttributeIDs"
Check e.ConditionName = "SpeedAlarm" And e.SubConditionName = "HI", "ConditionName, SubConditionName"
Check e.ChangeActiveState + e.ChangeAckState + e.ChangeEnableState + e.ChangeQuality + e.ChangeServerity + _
      e.ChangeSubCondition + e.ChangeMessage + e.ChangeAttribute <> 0, "the change flags"
Check e.ConditionEnabled + e.ConditionAcknowledged + e.ConditionActive <> 0 And e.Quality = 192, "state flags, Quality"
Check e.AckRequired <> 0 And CDbl(e.ActiveTime) > 0 And e.Cookie = 101, "AckRequired, ActiveTime, Cookie"
Check e.ActorID = "" And Len(e.FileTimeActive) > 0, "ActorID, FileTimeActive"

s.ReleaseItemHandles , Array(speed), errors
Check errors(1) = 0, "ReleaseItemHandles"
s.Disconnect
Check True, "Disconnect"

If failures = 0 Then
  WScript.Echo "RESULT: PASS"
Else
  WScript.Echo "RESULT: " & failures & " FAILED"
End If
