// The help texts word for word as the host must read them: the command
// listing, the error table and every keyword whose lines are given in full.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace helptexts {

// One element is one line of the listing, in the order the host reads them. Neighbouring literals
// without a comma between them join into one element: the three pieces after "HELP;command;" make
// a single line, so a comma lost between two lines merges them without a compile error, and one
// added inside a line splits it. A piece that breaks between words carries the blank at its end.
// The first element alone starts with "\r\n", which puts an empty line in front of the listing; no
// element holds a line end of its own at its end. The blanks in front of the "XX can be" lines are
// part of the text.
const std::vector<std::string> kListing = {
    "\r\nHELP;ALL; Display all the commands: ",
    "HELP;command; displays the command, its parameters, and an example. Use only the alphabetic "
    "part of the command. The command needs to be started and terminated by a ;. This gives "
    "more details than HELP.",
    "HELP;ERROR; displays the Error Codes and their meanings.",
    "REPEAT;LAST; replays the previous command.",
    "TRM sets terminal mode for displaying image or profile data with a CRLF after each 80 "
    "byte line.",
    "The commands are listed on the following lines:",
    "The following queries get the command data:",
    "The command is XX Where XX can be DV for Divergence; ED for Effective Diameter; AD for "
    "Aperture Diameter ; KE for Knife Edge.",
    "                        XX can be PX for Peak (X,Y,)R; CR for Centroid (X,Y)R; PR for "
    "Peak % Resp ; TP for Total Rel. Power.",
    "                        XX can be EA for Eff. Area; PD for Peak Power Density; ED for "
    "Effective Diameter ; AD for Aperture Diameter.",
    "                        XX can be DW for d4 Sigma Width; DD for d4 Sigma Diameter; SD "
    "for Slit Diameter ; EM for Ellipticity Major, Minor.",
    "                        XX can be EN for Ellipticity Angle; EC for Ellipticity Circularity; "
    "GO for Gaussian Fit Coefficient; GC for Gaussian Fit Centroid",
    "                        XX can be GP for Gaussian Fit Peak Intensity; GD for Gaussian "
    "Fit Diameter; GR for Gaussian Fit Roughness of Fit.",
    "                        XX can be PA for Peak to Avg; AM for Aperture Uniformity Min, "
    "Mean, Max; AS for Sigma RMS.",
    "                        XX can be AP for % Power in Aperture; IM for Image Uniformity "
    "Min, Mean, Max.",
    "ARXXO? Query the on/off status for XX.",
    "ARXXP? Query the Parameter Value for XX.",
    "ARXXU? Query the Units for XX.",
    "ARXXF Set whether use the Fluence as clip level for XX.",
    "ARXXV? Query the value for XX.",
    "ARXXF? Query whether use the Fluence as clip level for XX.",
    "ARXXL? Query the value of the Fluence Level for XX.",
    "PFXXO? Query the Pass/Fail on/off status for XX.",
    "PFXXV? Query the Pass/Fail value for XX.",
    "SRXXM? Query the statistics min value for XX.",
    "SRXXN? Query the statistics mean value for XX.",
    "SRXXX? Query the statistics max value for XX.",
    "SRXXS? Query the statistics sigma value for XX.",
    "PFXXR? Query the Pass Fail Range for XX.",
    "The following commands set the XX status:",
    "ARXXO Set the on/off status for XX.",
    "ARXXP Set the Parameter Value for XX.",
    "ARXXU Set the Units for XX.",
    "PFXXO Set the Pass/Fail on/off status for XX.",
    "PFXXR Set the Pass Fail Range for XX.",
    "The following queries get the profile and image data:",
    "BDIPH? Query the image profile X axis",
    "BDIPV? Query the image profile Y axis",
    "BDRPH? Query the reference profile X axis",
    "BDRPV? Query the reference profile Y axis",
    "BDGFH? Query the gaussian fit curve X axis",
    "BDGFV? Query the gaussian fit curve Y axis",
    "BDIR xxx? Query the data for specified image row xxx where all 3 digits are set before "
    "the ;",
    "BDCL? Query the current cross hair location",
    "The following queries get the File commands:",
    "FLCL;fully qualified file name; File Configuration Load from specified file name.",
    "FLCS;fully qualified file name; File Configuration Save to specified file name.",
    "FLST;fully qualified file name; File Save Test As to specified file name.",
    "FLEI;fully qualified file name; File Export Image to specified file name.",
    "FLSI;image numbers separated by commas; File Select Images from specified images. This "
    "command needs to be preceded by either FLST or FLEI. The image numbers must be separated "
    "by commas and between the ;s.",
    "CMODE? Query Capture Mode Run/Stop/Live.",
    "CMODE;R; Set Capture Mode Run.",
    "CMODE;S; Set Capture Mode Stop.",
    "CMODE;L; Set Capture Mode Live.",
    "SAMPLE? Query active sample number.",
    "SAMPLE;xxx; Set active sample number to number between ;s.",
    "ACCP Set CrossHair Position Off/Centroid/Peak/User.",
    "ACCA Set CrossHair Angle Ellipt/User.",
    "ACIP Set Image Profile On/Off,Gauss Fit",
    "ACRP Set Reference Profile On/Off,Profile/GaussFit",
    "ACFP Set Fit Profile On/Off,Gauss Fit",
    "ACCP? Query Crosshair Position Off/Centroid/Peak/User",
    "ACCA? Query Crosshair Angle Ellipt/User",
    "ACIP? Query Image Profile On/Off",
    "ACRP? Query Reference Profile On/Off, Profile/Gauss Fit",
    "ACFP? Query Fit Profile On/Off, Gauss Fit",
    "ACAS Set Aperture Shape Off/Circle/etc",
    "ACAZ Set Aperture Size",
    "ACRL Set Reference Position",
    "ACIA Set Inclusion Area",
    "ACIL Set Inclusion Location",
    "ACIO Set Inclusion On Off",
    "ACAS? Query Aperture Shape Off/Circle/etc",
    "ACAZ? Query Aperture Size",
    "ACRL? Query Reference Position",
    "ACIA? Query Inclusion Area",
    "ACIL? Query Inclusion Location",
    "ACIO? Query Inclusion On Off",
    "TITL Set Test Info Title.",
    "TISN Set Test Info Serial Number",
    "TIOP Set Test Info Operator",
    "TICM Set Test Info Comment",
    "TIWS Set Test Info Work Station",
    "TITL? Query Test Info Title.",
    "TISN? Query Test Info Serial Number",
    "TIOP? Query Test Info Operator",
    "TICM? Query Test Info Comment",
    "TIWS? Query Test Info Work Station",
    "SCBS Set Background Subtract On/Off Capture",
    "SCBB Set Background Bias",
    "SCCS Set Capture Source cw/pulsed",
    "SCCT Set Capture Trigger sync/async/auto,reprate/threshold",
    "SCCI Set Capture interval Continuous/Time/Pulse, Time/PulseCt",
    "SCCR Set Capture Resolution Half/Full/Frame, FullArray = 0/1",
    "SCCP Set Capture Pan x,y",
    "SCYI Set Capture Y axis Invert",
    "SCBZ Set Buffer Size",
    "SCBL Set Buffer Location",
    "SCBA Set Buffer Analysis Normal/Burst",
    "SCBS? Query Background Subtract On/Off Capture",
    "SCBB? QueryBackground Bias",
    "SCCS? QueryCapture Source cw/pulsed",
    "SCCT? QueryCapture Trigger sync/async/auto,reprate/threshold",
    "SCCI? Query Capture interval Continuous/Time/Pulse,Time/PulseCt",
    "SCCR? Query Capture Resolution Half/Full/Frame,FullArray = 0/1",
    "SCCP? Query Capture Pan x,y",
    "SCYI? Query Capture Y axis Invert",
    "SCBZ? Query Buffer Size",
    "SCBL? Query Buffer Location",
    "SCBA? Query Buffer Analysis Normal/Burst",
    "SCFA Set Fault Actions Beep/Stop/Save/Discard/TTL/SRQ",
    "SCFA? Query Fault Actions Beep/Stop/Save/Discard/TTL/SRQ",
    "SCUA Set Units Spatial",
    "SCUL Set Units Position",
    "SCUP Set Units Power",
    "SCUI Set Units Intensity",
    "SCUT Set Units Time",
    "SCUA? Query Units Spatial",
    "SCUL? Query Units Position",
    "SCUP? Query Units Power",
    "SCUI? Query Units Intensity",
    "SCUT? Query Units Time",
    "SCSF Set Scale Factor",
    "SCFL Set Focal Length",
    "SCPC Set power Calibrate",
    "SCSF? Query Scale Factor",
    "SCFL? Query Focal Length",
    "SCPC? Query power Calibrate",
    "*IDN? displays the same Release Version as in Help->About.",
    "CLIB clears the GUI image buffer.",
};
// An element is a line, not an error, so an index is no error code. ERROR 008 takes two lines, the
// second beginning with blanks: 001 to 008 stand at index 0 to 7, the continuation at 8, and 009
// to 034 at the index equal to their number. The codes then jump to 038, which stands at index 35,
// the last. Code that needs one error must look for the text in front, such as "ERROR 012", and
// not for the word "means", which the lines for 026 to 029 do not have. A new line belongs in the
// order of its code.
const std::vector<std::string> kErrorTable = {
    "ERROR 001 means New Sample is greater than Current Sample.",
    "ERROR 002 means HELP Command Not Recognized.",
    "ERROR 003 means File is Password Protected.",
    "ERROR 004 means File Load or Save Config is Invalid file type; should be ATC.",
    "ERROR 005 means Unable to Open File.",
    "ERROR 006 means Save Images - Nothing Selected.",
    "ERROR 007 means Save Images - Invalid Image.",
    "ERROR 008 means Save Images - Unable to obtain memory to save compressed images;",
    "                            -  Will save as uncompressed.",
    "ERROR 009 means Export Image File is Invalid; it needs to be type BIN.",
    "ERROR 010 means Save Test As File is Invalid; it needs to be type ATS.",
    "ERROR 011 means Invalid Command.",
    "ERROR 012 means Row too large.",
    "ERROR 013 means Wrong Trigger Mode.",
    "ERROR 014 means No BackGround Map.",
    "ERROR 015 means Selected Reference has no binary data and can't be displayed.",
    "ERROR 016 means Selected Profile is OFF.",
    "ERROR 017 means Invalid Repeat Command.",
    "ERROR 018 means Unable to perform this calculation.",
    "ERROR 019 means Unable to Set this parameter.",
    "ERROR 020 means Unknown Units.",
    "ERROR 021 means Unknown CrossHair Position Setting.",
    "ERROR 022 means Unknown CrossHair Angle Setting.",
    "ERROR 023 means Unknown Aperture Size.",
    "ERROR 024 means DLL Error.",
    "ERROR 025 means Unable to write to INI file.",
    "ERROR 026 BG Map; A/D Adjust necessary.",
    "ERROR 027 BG Map; invalid Bias.",
    "ERROR 028 SCBL; Unable to find directory.",
    "ERROR 029 SAMPLE; Sample number is greater than maximum allowed.",
    "ERROR 030 means that there is NO parameter value.",
    "ERROR 031 means that the Calculation is OFF.",
    "ERROR 032 means that the Units are invalid for this Calculation.",
    "ERROR 033 means that the Configuration file doesn't exist.",
    "ERROR 034 means unable to perform this calculation : No image profile.",
    "ERROR 038 means unable to set Fluence Value.",
};
// Pairs of a topic, as typed between "HELP;" and ";", and its lines in reply order. Longer topics
// are put together from a family, a two-letter code and a last letter: ARDVO is AR, DV and O.
// Those quoted show where the wording differs: ARPRP cannot be set while ARDVP can, PFDVR takes
// two values, PFPXR three and PFAMR six. It is not the whole set of topics; TITL, for one, is
// absent, so a missing entry does not mean a refused topic. Blanks at the end of a line, as in
// FLST's last, count in an exact comparison, and "C:\\" stands for one backslash.
const std::vector<std::pair<std::string, std::vector<std::string>>> kQuotedTopics = {
    {"ARDVO",
     {
         "ARDVO? Query the On/Off status for Divergence.",
         "Example: type ARDVO? returns either ON or OFF.",
         "ARDVO  Sets the On/Off status for Divergence.",
         "Example: type ARDVO;OFF; sets it OFF.",
         "Example: type ARDVO;ON ; sets it ON.",
     }},
    {"ARDVP",
     {
         "ARDVP? Query the Parameter Value for Divergence.",
         "Example: type ARDVP? returns this parameter value.",
         "ARDVP  Sets the Parameter Value for Divergence.",
         "Format is ARDVP;x.y; Where x.y is the value.",
     }},
    {"ARPRP",
     {
         "ARPRP? Query the Parameter Value for Peak % Resp.",
         "Example: type ARPRP? returns ERROR 030. This can't be set.",
         "ARPRP  Sets the Parameter Value for Peak % Resp.",
         "This can't be set.",
     }},
    {"ARDVU",
     {
         "ARDVU? Query the Units for Divergence.",
         "Example: type ARDVU? returns the Units value.",
         "ARDVU  Sets the units Value for Divergence.",
         "Example: type ARDVU;xxx; sets the value. xxx could be INCP for inches MMRP for Millimeters "
         "position ",
         "The values are: UMRP for Micrometers position CMRP for Centimeter position MTRP for Meters "
         "position ",
         " PIXP for Pixel position URDP for U Radians position MRDP for M Radians position RADP "
         "for radians position and DEGP for degrees position.",
     }},
    {"ARPXV",
     {
         "ARPXV? Query the value for Query Peak.",
         "Example: type ARPXV? returns the Query Peak in polar coordinates.",
     }},
    {"PFDVO",
     {
         "PFDVO? Query the pass/fail on/off status for Divergence.",
         "Example: type PFDVV? returns either ON or OFF.",
         "PFDVO  Sets the pass/fail On/Off status for Divergence.",
         "Example: type PFDVO;OFF; sets it OFF.",
         "Example: type PFDVO;ON ; sets it ON.",
     }},
    {"PFDVR",
     {
         "PFDVR? Query the Pass Fail Range for Divergence.",
         "Example: type PFDVR? returns the Minimum Value followed by the Maximum Value for Pass/Fail "
         "on Divergence.",
         "PFDVR Set the Pass Fail Range for Divergence.",
         "Format is PFDVR;x.x,y.y; Where x.x is the minimum and y.y is the maximum.",
     }},
    {"PFPXR",
     {
         "PFPXR? Query the Pass Fail Range for Query Peak.",
         "Example: type PFPXR? returns the Minimum X Center Coordinate followed by the Maximum "
         "X Center Coordinate.",
         "         separated by the Minimum Y Center Coordinate followed by the Maximum Y Center "
         "Coordinate.",
         "         separated by the Maximum Radius Coordinate.",
         "PFPXR Set the Pass Fail Range for Query Peak.",
         "Format is PFPXR;x.x,y.y,r.r; Where x.x is the center X, y.y is the Center Y, and r.r "
         "is the Maximum Radius.",
     }},
    {"PFAMR",
     {
         "PFAMR? Query the Pass Fail Range for Aperture Uniformity Min, Mean, Max.",
         "Example: type PFAMR? returns the Minimum and Maximum Values for each Min, Mean and Max "
         "Row for Pass/Fail on Aperture Uniformity Min, Mean, Max.",
         "PFAMR Set the Pass Fail Range for Aperture Uniformity Min, Mean, Max.",
         "Format is PFAMR;a.a,b.b,c.c,d.d,e.e,f.f;",
         "Where a.a is the minimum and b.b is the maximum for MIN value.",
         "Where c.c is the minimum and d.d is the maximum for MEAN value.",
         "Where e.e is the minimum and f.f is the maximum for MAX value.",
     }},
    {"PFKEV",
     {
         "PFKEV? Query the pass/fail value for Knife Edge.",
         "Example: type PFKEV? returns the Pass fail value Knife Edge as a PASS or a FAIL.",
         "In order to PASS, both the horizontal and vertical values have to be in the range.",
     }},
    {"SRKEM",
     {
         "SRKEM? Query the statistics min value for Knife Edge.",
         "Example: type SRKEM? returns the statistics min horizontal and vertical values for Knife "
         "Edge.",
     }},
    {"AREDF",
     {
         "AREDF? Query whether use Fluence for the clip level for Effective Diameter.",
         "Example: type AREDF? returns either ON or OFF.",
         "Example: type AREDF;OFF; sets it OFF.",
         "Example: type AREDF;ON; sets it ON.",
     }},
    {"AREDL",
     {
         "AREDL? Query Fluence Value for Effective Diameter.",
         "Example: type AREDL? returns the value.",
         "Example: type AREDL;.12; sets it to .12 .",
     }},
    {"BDIR",
     {
         "BDIR? Query the Live Image Profile data for the specified image row.",
         "Example: type BDIR 12? returns the Image Profile Data for row 12.",
         "Example: type BDIR 120? returns the Image Profile Data for row 120.",
     }},
    {"FLCL",
     {
         "FLCL;filename; File Configuration Load from the specified file name. The name must be "
         "between the ;s with no spaces unless they are in the file name or path.",
         "Example: type FLCL;C:\\KESTROVA CONFIG\\USER32\\CONFIG.ATC; loads the configuration from "
         "that file into Kestrova.",
     }},
    {"FLCS",
     {
         "FLCS;filename; File Configuration Save to the specified file name. It overwrites that "
         "file. The file name must be between the ;s with no spaces unless they are in the file "
         "name or path.",
         "Example: type FLCS;C:\\KESTROVA CONFIG\\USER32\\CONFIG.ATC; saves the running configuration "
         "to that file.",
     }},
    {"FLST",
     {
         "FLST;filename; File Save Test As saves the current test to the specified file name.  "
         "It overwrites that file. The file name must be between the ;s with no spaces unless they "
         "are in the file name or path. You need to select from the list of images which is displayed "
         "using the FLSI command.",
         "Example: type FLST;C:\\KESTROVA TEST\\USER32\\TEST.ATS; saves the running test to that file.",
         "The reply displays the available images to save. Follow this with the FLSI command to "
         "save selected images. ",
     }},
    {"FLEI",
     {
         "FLEI;filename; File Export Image saves the current image to the specified file name. "
         " It overwrites that file. The file name must be between the ;s with no spaces unless "
         "they are in the file name or path. You need to select from the list of images which is "
         "displayed using the FLSI command.",
         "Example: type FLEI;C:\\KESTROVA IMAGES\\USER32\\IMAGE.BIN; saves the current image to that "
         "file.",
         "The reply displays the available images to save. Follow this with the FLSI command to "
         "save selected images. ",
     }},
    {"FLSI",
     {
         "FLSI;images; File Select Images saves the listed images.  This command is a response "
         "to FLEI and FLST. ",
         "Example: type FLSI;12,24,48; to save the images 12 24 and 48 to the file name set by "
         "either the preceding FLEI or FLST command.",
         "Example: type FLSI;ALL; to save all the images.",
     }},
    {"HELP",
     {
         "HELP displays all the commands and parameters. Use HELP;COMMAND; to display the command, "
         "its parameters, and an example of use for details on a specific command.",
     }},
    {"REPEAT",
     {
         "REPEAT;LAST; replays the last command.",
     }},
    {"CMODE",
     {
         "CMODE? Query the Capture Mode.",
         "Example: type CMODE? returns either RUN, STOP, or LIVE.",
         "CMODE;R; Set the Capture Mode to Run.",
         "CMODE;S; Set the Capture Mode to Stop.",
         "CMODE;L; Set the Capture Mode to Live.",
     }},
    {"SAMPLE",
     {
         "SAMPLE? Query the Active Kestrova Sample.",
         "Example: type SAMPLE? returns the active sample number.",
         "SAMPLE;xxx; Set the Active Kestrova Sample.",
         "Example: type SAMPLE;4; sets the active sample number to 4.",
     }},
    {"ACAZ",
     {
         "ACAZ? Query Aperture Size",
         "Example: type ACAZ? returns the state of Aperture Size.",
         "Which is either APER_DIAMETER or USER_SIZE or DIVERGENCE or GAUSSIAN_DIAMETERS.",
         " OR EFF_DIAMETER, or D4_SIG_WIDTH, or D4_SIG_DIAM, or KNIFE_EDGE, or SLIT_DIAMETER, or "
         "ELLIPTICAL_AXES.",
         "ACAZ Set Aperture Size",
         "Example: type ACAZ;USER_SIZE 1.2,1.4; sets the  Aperture Size to user Size Width 1.2 "
         "Height 1.4.",
         "Example: type ACAZ;DIVERGENCE; sets the  Aperture Size to DIVERGENCE Width and Height "
         "are currently fixed.",
         "All Widths and Heights are unchangeable currently except for USER_SIZE.",
     }},
    {"SCCI",
     {
         "SCCI? Query Capture interval Continuous/Time/Pulse,Time/PulseCt",
         "Example: type SCCI? returns the Capture interval.",
         "These are: CONT or TIME or PULSE or KEY or ONE SHOT.",
         "TIME is followed by TIME INTERVAL in Msecs, and PULSE is followed by PULSE COUNT.",
         "SCCI Set Capture interval Continuous/Time/Pulse,Time/PulseCt",
         "Example: type SCCI;CONT; sets the Capture interval to continuous.",
         "CONT, KEY, and ONESHOT are single parameter calls.",
         "TIME, and PULSE are two parameter calls. They need a follow on parameter.",
         "Example: type SCCI;TIME 1000; sets the Capture interval to a time value of 1000 msecs.",
         "Example: type SCCI;PULSE 4; sets the Capture interval to a pulse value of 4.",
     }},
    {"TRM",
     {
         "TRM queries and sets terminal mode for displaying image or profile data with a CRLF after "
         "each 80 byte line.",
         "Example: type TRM? returns the terminal mode state as ON or OFF.",
         "Example: type TRM;ON ; displays image profile data with CRLF after each 80 byte line.",
         "Example: type TRM;OFF;  displays image profile data with CRLF after entire profile is "
         "displayed.",
     }},
    {"CLIB",
     {
         "CLIB clears the GUI image buffer.",
         "Example: type CLIB;ALL; clears the entire image buffer.",
     }},
};

}  // namespace helptexts
