// The vocabulary of the network layer: command types and names, message keys and separators.
#ifndef NETCONSTANTS_H
#define NETCONSTANTS_H

#include <QString>
#include <QStringList>

namespace NetConstants {

// The nine type texts are in capitals. allTexts lists the group's 176 texts in the order they are
// declared here, so typeADDLST is at index 0 and typeREMLST at index 1.
const QString typeADDLST = QStringLiteral("ADDLST");
const QString typeREMLST = QStringLiteral("REMLST");
// typeREG, cmdREG and eventREG hold the same text, REG, and all three stand in allTexts.
// QStringList::indexOf with any of them returns 2, typeREG's index, so a text found in the list
// does not tell which of the three it was. TEST, TESTRESULT, EVENT, LoadError, SendCmd and * also
// occur twice in the list.
const QString typeREG = QStringLiteral("REG");
const QString typeRSC = QStringLiteral("RSC");
const QString typeRFAULT = QStringLiteral("RFAULT");
const QString typeMSG = QStringLiteral("MSG");
const QString typeEXT = QStringLiteral("EXT");
const QString typeERROR = QStringLiteral("ERROR");
const QString typeCORE = QStringLiteral("CORE");
const QString cmdLoadDisp = QStringLiteral("LoadDisp");
// LoadProc and LoadedProc differ by "ed" in the middle, so neither is a prefix of the other.
// eventLOADPROC and eventLOADDISP below are these words in capitals and stay distinct under
// QString's default case-sensitive comparison.
const QString cmdLoadProc = QStringLiteral("LoadProc");
const QString cmdLoadedProc = QStringLiteral("LoadedProc");
const QString cmdLoadFinished = QStringLiteral("LoadFinished");
const QString cmdLoadError = QStringLiteral("LoadError");
const QString cmdGetAllProcesses = QStringLiteral("GetAllProcesses");
// cmdEXITP's text is a prefix of eventEXITPROC's, and cmdEXITD's of eventEXITDISP's. A startsWith
// test therefore cannot tell these commands from those events; only whole comparison can.
const QString cmdEXITD = QStringLiteral("EXITD");
const QString cmdEXITP = QStringLiteral("EXITP");
const QString cmdEXITALLP = QStringLiteral("EXITALLP");
const QString cmdEXITEDALLP = QStringLiteral("EXITEDALLP");
const QString cmdPowerOffByUser = QStringLiteral("PowerOffByUser");
const QString cmdPSetMac = QStringLiteral("PSetMac");
const QString cmdTREE = QStringLiteral("TREE");
// GetParentAddr, GetParentState, GetAutorunFile, GetMandat and GetPassport are each Get followed
// by the whole text of another constant of the group. For example, endsWith(cmdParentAddr) also
// holds for cmdGetParentAddr.
const QString cmdGetParentAddr = QStringLiteral("GetParentAddr");
const QString cmdParentAddr = QStringLiteral("ParentAddr");
const QString cmdGetParentState = QStringLiteral("GetParentState");
const QString cmdParentState = QStringLiteral("ParentState");
const QString cmdSendError = QStringLiteral("SendError");
const QString cmdEXTIgnored = QStringLiteral("EXTIgnored");
const QString cmdRecvError = QStringLiteral("RecvError");
const QString cmdUserLoad = QStringLiteral("UserLoad");
// GetAutorunProcs contains AutorunProc but ends in s, so contains(cmdAutorunProc) holds for it
// while endsWith(cmdAutorunProc) does not.
const QString cmdGetAutorunProcs = QStringLiteral("GetAutorunProcs");
const QString cmdAutorunProc = QStringLiteral("AutorunProc");
const QString cmdGetAutorunFile = QStringLiteral("GetAutorunFile");
const QString cmdAutorunFile = QStringLiteral("AutorunFile");
// SetAutorunFile is a prefix of SetAutorunFileError, as SendError is of SendErrorToDestination. A
// startsWith test with the shorter text also matches the longer one.
const QString cmdSetAutorunFile = QStringLiteral("SetAutorunFile");
const QString cmdSetAutorunFileError = QStringLiteral("SetAutorunFileError");
const QString cmdStartAutorunProcs = QStringLiteral("StartAutorunProcs");
const QString cmdLoadScript = QStringLiteral("LoadScript");
const QString cmdScriptResult = QStringLiteral("ScriptResult");
const QString cmdPauseScript = QStringLiteral("PauseScript");
const QString cmdContinueScript = QStringLiteral("ContinueScript");
const QString cmdStopScript = QStringLiteral("StopScript");
const QString cmdREG = QStringLiteral("REG");
// UNREG, UNRSC and UNRFAULT are UN followed by the texts of typeREG, typeRSC and typeRFAULT.
// endsWith or contains tests with those types therefore also hold for these three.
const QString cmdUNREG = QStringLiteral("UNREG");
const QString cmdUNRSC = QStringLiteral("UNRSC");
const QString cmdUNRFAULT = QStringLiteral("UNRFAULT");
const QString cmdEVENT = QStringLiteral("EVENT");
const QString cmdADDEVENTLST = QStringLiteral("ADDEVENTLST");
const QString cmdREMEVENTLST = QStringLiteral("REMEVENTLST");
// CMDINFO_R, EVENTSINFO_R and GETCON_R are CMDINFO, EVENTSINFO and GETCON followed by _R, though
// the constants' names leave out the underscore. A prefix test with the shorter text holds for
// both.
const QString cmdCMDINFO = QStringLiteral("CMDINFO");
const QString cmdCMDINFOR = QStringLiteral("CMDINFO_R");
const QString cmdEVENTSINFO = QStringLiteral("EVENTSINFO");
const QString cmdEVENTSINFOR = QStringLiteral("EVENTSINFO_R");
const QString cmdGETCON = QStringLiteral("GETCON");
const QString cmdGETCONR = QStringLiteral("GETCON_R");
const QString cmdSetMandat = QStringLiteral("SetMandat");
const QString cmdGetMandat = QStringLiteral("GetMandat");
const QString cmdMandat = QStringLiteral("Mandat");
const QString cmdDEBUG = QStringLiteral("DEBUG");
const QString cmdSetLogLevel = QStringLiteral("SetLogLevel");
const QString cmdDISPRENAME = QStringLiteral("DISPRENAME");
// cmdTEST's text is a prefix of cmdTESTRESULT's, and each of the two equals an event text declared
// below.
const QString cmdTEST = QStringLiteral("TEST");
const QString cmdTESTRESULT = QStringLiteral("TESTRESULT");
const QString cmdGetPassport = QStringLiteral("GetPassport");
const QString cmdPassport = QStringLiteral("Passport");
// SendCmd begins SendCmdToDestination, which in turn begins SendCmdToDestinationOnce, and
// fieldSendCmd below holds SendCmd itself. Only whole comparison separates these four.
const QString cmdSendCmd = QStringLiteral("SendCmd");
const QString cmdSendCmdToDestination = QStringLiteral("SendCmdToDestination");
const QString cmdSendErrorToDestination = QStringLiteral("SendErrorToDestination");
const QString cmdSendCmdToDestinationOnce = QStringLiteral("SendCmdToDestinationOnce");
// SessionOpen is a prefix of SessionOpened, and SessionClose of SessionClosed, so startsWith does
// not tell a request text from its past-tense form.
const QString cmdSessionOpen = QStringLiteral("SessionOpen");
const QString cmdSessionClose = QStringLiteral("SessionClose");
const QString cmdSessionOpened = QStringLiteral("SessionOpened");
const QString cmdSessionClosed = QStringLiteral("SessionClosed");
const QString wordParent = QStringLiteral("Parent");
const QString wordProc = QStringLiteral("Proc");
const QString wordSTR = QStringLiteral("STR");
const QString wordEND = QStringLiteral("END");
// All four prefixes end in a colon, the text of separatorColon. A text such as "Cmd:TREE" split on
// separatorColon gives "Cmd" and "TREE", which is the prefix without its colon.
const QString prefixSystem = QStringLiteral("System:");
const QString prefixCmd = QStringLiteral("Cmd:");
const QString prefixAnswer = QStringLiteral("Answer:");
const QString prefixEvent = QStringLiteral("Event:");
const QString keySender = QStringLiteral("Sender");
const QString keyReceiver = QStringLiteral("Receiver");
const QString keyIndex = QStringLiteral("Index");
const QString keyCommand = QStringLiteral("Command");
const QString keyAddress = QStringLiteral("Address");
const QString keyOldAddres = QStringLiteral("OldAddres");
const QString keyParentAddress = QStringLiteral("ParentAddress");
const QString keyResult = QStringLiteral("Result");
const QString keyEVENT = QStringLiteral("EVENT");
const QString keyVAL = QStringLiteral("VAL");
const QString keyLogLevel = QStringLiteral("LogLevel");
const QString keyConnectionState = QStringLiteral("ConnectionState");
// keyConnection is a prefix of keyConnectionState, and keyOldConnection and keyDisConnection end
// with it. A contains(keyConnection) test holds for all four.
const QString keyConnection = QStringLiteral("Connection");
const QString keyOldConnection = QStringLiteral("OldConnection");
const QString keyDisConnection = QStringLiteral("DisConnection");
const QString argStar = QStringLiteral("*");
// The arg texts from argLev to argVersion are lower case, while argLoadResult to
// argLoadErrorString start with capitals. argStar repeats separatorStar's text.
const QString argLev = QStringLiteral("lev");
const QString argCat = QStringLiteral("cat");
const QString argPid = QStringLiteral("pid");
const QString argUser = QStringLiteral("user");
const QString argPassword = QStringLiteral("password");
const QString argKey = QStringLiteral("key");
const QString argPurpose = QStringLiteral("purpose");
const QString argDisp = QStringLiteral("disp");
const QString argPortal = QStringLiteral("portal");
const QString argProcess = QStringLiteral("process");
const QString argVersion = QStringLiteral("version");
const QString argLoadResult = QStringLiteral("LoadResult");
const QString argLoadSuccess = QStringLiteral("LoadSuccess");
// argLoadError equals cmdLoadError's text and is a prefix of argLoadErrorString.
const QString argLoadError = QStringLiteral("LoadError");
const QString argLoadErrorString = QStringLiteral("LoadErrorString");
// All proc_ texts share that prefix. proc_params and proc_param_id, proc_param_name and
// proc_param_val all begin with proc_param, but startsWith(descProcParams) holds for none of the
// last three, since they continue with an underscore where proc_params has an s.
const QString descProcName = QStringLiteral("proc_name");
const QString descProcPath = QStringLiteral("proc_path");
const QString descProcMenu = QStringLiteral("proc_menu");
const QString descProcIcon = QStringLiteral("proc_icon");
const QString descProcComment = QStringLiteral("proc_comment");
const QString descProcSuid = QStringLiteral("proc_suid");
const QString descProcAutostart = QStringLiteral("proc_autostart");
const QString descProcParams = QStringLiteral("proc_params");
const QString descProcParamId = QStringLiteral("proc_param_id");
const QString descProcParamName = QStringLiteral("proc_param_name");
const QString descProcParamVal = QStringLiteral("proc_param_val");
const QString descOldArmCode = QStringLiteral("old_arm_code");
const QString descId = QStringLiteral("id");
const QString descBin = QStringLiteral("bin");
const QString descName = QStringLiteral("name");
const QString descFilelog = QStringLiteral("filelog");
const QString descDescr = QStringLiteral("descr");
const QString descRestart = QStringLiteral("restart");
const QString descLevel = QStringLiteral("level");
const QString descParam = QStringLiteral("param");
const QString descImportant = QStringLiteral("important");
const QString descX = QStringLiteral("X");
const QString descEndProcs = QStringLiteral("EndProcs");
const QString descContent = QStringLiteral("Content");
const QString descEnv = QStringLiteral("Env");
// A lone equals sign. QString::split on it turns "key=value" into "key" and "value", and a value
// that itself holds '=' gives more than two parts: "a=b=c" gives three.
const QString descEquals = QStringLiteral("=");
// The Uni texts share the prefix Uni. fieldPid is Pid with a capital while argPid is pid, and the
// default case-sensitive comparison keeps the two apart.
const QString fieldUniCmd = QStringLiteral("UniCmd");
const QString fieldUniAddr = QStringLiteral("UniAddr");
const QString fieldUniPort = QStringLiteral("UniPort");
const QString fieldUniName = QStringLiteral("UniName");
const QString fieldUniCode = QStringLiteral("UniCode");
const QString fieldUniMac = QStringLiteral("UniMac");
const QString fieldUniDebug = QStringLiteral("UniDebug");
const QString fieldPid = QStringLiteral("Pid");
const QString fieldStatus = QStringLiteral("Status");
const QString fieldExitStatus = QStringLiteral("ExitStatus");
const QString fieldArgs = QStringLiteral("Args");
// The six real texts begin with a lower-case real followed by a capitalised word, so realCmd is a
// prefix of realCmdType.
const QString fieldRealCmdType = QStringLiteral("realCmdType");
const QString fieldRealCmd = QStringLiteral("realCmd");
const QString fieldRealSender = QStringLiteral("realSender");
const QString fieldRealReceiver = QStringLiteral("realReceiver");
const QString fieldRealIndex = QStringLiteral("realIndex");
const QString fieldRealTime = QStringLiteral("realTime");
const QString fieldSendCmd = QStringLiteral("SendCmd");
const QString fieldRecvCmd = QStringLiteral("RecvCmd");
const QString fieldRecvExternalCmd = QStringLiteral("RecvExternalCmd");
// eventDISCON ends both eventPDISCON and eventRDISCON, and eventREG ends eventPREG and eventRREG.
// Each P and R form is the base event with one letter before it, so endsWith(eventDISCON) holds
// for three texts.
const QString eventDISCON = QStringLiteral("DISCON");
const QString eventREG = QStringLiteral("REG");
const QString eventPDISCON = QStringLiteral("PDISCON");
const QString eventPREG = QStringLiteral("PREG");
const QString eventRDISCON = QStringLiteral("RDISCON");
const QString eventRREG = QStringLiteral("RREG");
const QString eventRENAME = QStringLiteral("RENAME");
const QString eventTEST = QStringLiteral("TEST");
const QString eventTESTRESULT = QStringLiteral("TESTRESULT");
const QString eventLOADPROC = QStringLiteral("LOADPROC");
const QString eventLOADDISP = QStringLiteral("LOADDISP");
const QString eventEXITPROC = QStringLiteral("EXITPROC");
const QString eventEXITDISP = QStringLiteral("EXITDISP");
const QString eventPoweredOffByUser = QStringLiteral("PoweredOffByUser");
// separatorMac is a word, not a mark like the three separators before it, and separatorStar
// repeats argStar's text. separatorMac is the last entry of allTexts, at index 175.
const QString separatorHash = QStringLiteral("#");
const QString separatorColon = QStringLiteral(":");
const QString separatorStar = QStringLiteral("*");
const QString separatorMac = QStringLiteral("mac");

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    typeADDLST, typeREMLST, typeREG, typeRSC,
    typeRFAULT, typeMSG, typeEXT, typeERROR,
    typeCORE, cmdLoadDisp, cmdLoadProc, cmdLoadedProc,
    cmdLoadFinished, cmdLoadError, cmdGetAllProcesses, cmdEXITD,
    cmdEXITP, cmdEXITALLP, cmdEXITEDALLP, cmdPowerOffByUser,
    cmdPSetMac, cmdTREE, cmdGetParentAddr, cmdParentAddr,
    cmdGetParentState, cmdParentState, cmdSendError, cmdEXTIgnored,
    cmdRecvError, cmdUserLoad, cmdGetAutorunProcs, cmdAutorunProc,
    cmdGetAutorunFile, cmdAutorunFile, cmdSetAutorunFile, cmdSetAutorunFileError,
    cmdStartAutorunProcs, cmdLoadScript, cmdScriptResult, cmdPauseScript,
    cmdContinueScript, cmdStopScript, cmdREG, cmdUNREG,
    cmdUNRSC, cmdUNRFAULT, cmdEVENT, cmdADDEVENTLST,
    cmdREMEVENTLST, cmdCMDINFO, cmdCMDINFOR, cmdEVENTSINFO,
    cmdEVENTSINFOR, cmdGETCON, cmdGETCONR, cmdSetMandat,
    cmdGetMandat, cmdMandat, cmdDEBUG, cmdSetLogLevel,
    cmdDISPRENAME, cmdTEST, cmdTESTRESULT, cmdGetPassport,
    cmdPassport, cmdSendCmd, cmdSendCmdToDestination, cmdSendErrorToDestination,
    cmdSendCmdToDestinationOnce, cmdSessionOpen, cmdSessionClose, cmdSessionOpened,
    cmdSessionClosed, wordParent, wordProc, wordSTR,
    wordEND, prefixSystem, prefixCmd, prefixAnswer,
    prefixEvent, keySender, keyReceiver, keyIndex,
    keyCommand, keyAddress, keyOldAddres, keyParentAddress,
    keyResult, keyEVENT, keyVAL, keyLogLevel,
    keyConnectionState, keyConnection, keyOldConnection, keyDisConnection,
    argStar, argLev, argCat, argPid,
    argUser, argPassword, argKey, argPurpose,
    argDisp, argPortal, argProcess, argVersion,
    argLoadResult, argLoadSuccess, argLoadError, argLoadErrorString,
    descProcName, descProcPath, descProcMenu, descProcIcon,
    descProcComment, descProcSuid, descProcAutostart, descProcParams,
    descProcParamId, descProcParamName, descProcParamVal, descOldArmCode,
    descId, descBin, descName, descFilelog,
    descDescr, descRestart, descLevel, descParam,
    descImportant, descX, descEndProcs, descContent,
    descEnv, descEquals, fieldUniCmd, fieldUniAddr,
    fieldUniPort, fieldUniName, fieldUniCode, fieldUniMac,
    fieldUniDebug, fieldPid, fieldStatus, fieldExitStatus,
    fieldArgs, fieldRealCmdType, fieldRealCmd, fieldRealSender,
    fieldRealReceiver, fieldRealIndex, fieldRealTime, fieldSendCmd,
    fieldRecvCmd, fieldRecvExternalCmd, eventDISCON, eventREG,
    eventPDISCON, eventPREG, eventRDISCON, eventRREG,
    eventRENAME, eventTEST, eventTESTRESULT, eventLOADPROC,
    eventLOADDISP, eventEXITPROC, eventEXITDISP, eventPoweredOffByUser,
    separatorHash, separatorColon, separatorStar, separatorMac
};

// Not of the group above. A server that holds as many connections as it takes tells a peer it
// refuses so before it closes the connection: a command of type RFAULT whose argument keyLimit
// says which limit was reached, limitAddress (connections from the peer's address) or
// limitServer (connections in all). A peer that does not know the command drops it as one that
// came before its registration and connects again as before.
const QString cmdBUSY = QStringLiteral("BUSY");
// Like limitAddress and limitServer, keyLimit is lower case, unlike the capitalised key texts
// above it. None of these three, nor cmdBUSY, stands in allTexts, so allTexts.contains(keyLimit)
// is false and the list keeps its 176 entries.
const QString keyLimit = QStringLiteral("limit");
const QString limitAddress = QStringLiteral("address");
const QString limitServer = QStringLiteral("server");

} // namespace NetConstants

#endif
