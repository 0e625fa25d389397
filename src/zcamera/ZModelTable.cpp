/*
 * Turns a camera's product identifier into the fixed facts about its model. The table is constant
 * data, and FindModelRow searches it and gives back both the row and its index. SetDefaults keeps
 * that index in the camera state, copies sizes, bit depth and names out of the row, and builds the
 * logic path from its file name; ZCameraState::Row() reads the table again through the index
 * whenever more is needed. Row 0 is a placeholder for unknown products, and callers recognise it
 * by its index, so it has to stay first.
 */
#include "zcamera/ZModelTable.h"

namespace zcam {

// product, logic file, model name, interface, output factor, temperature
// converter, readout selector, continuous, bits, image-source switch,
// width, height, needs board, family, flash, hardware inversion, board
// logic, board name, readout polarity, software inversion, maximum frame
// rate, default frame rate, samples
const ZModelRow kModelTable[kModelRows] = {
    {0x6666, "unknown.ttb", "Invalid product identifier", "Pelmar2USB-40", 1, 0, 0, 0, 12, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 0.0, 0.0, 1},  // 0
    {0x8108, "zcsvgh6_1.ttb", "PELMAR-USB-FPA-320-60Hz", "Pelmar2USB-40", 1, 0, 0, 0, 12, 0, 320, 256, 0, 0, 1, 0, "", "", 0, 0, 60.0, 60.0, 1},  // 1
    {0x8109, "zcsvgh6_1.ttb", "PELMAR-USB-FPA-320-60Hz", "Pelmar2USB-40", 1, 1, 0, 0, 12, 0, 320, 256, 0, 0, 1, 0, "", "", 0, 0, 60.0, 60.0, 1},  // 2
    {0x8110, "zccvgh6_1.ttb", "PELMAR-USB-FPA-320-100Hz", "Pelmar2USB-40", 1, 0, 0, 1, 12, 0, 320, 256, 0, 0, 1, 0, "", "", 0, 0, 120.0, 100.0, 1},  // 3
    {0x8111, "zccvgh6_1.ttb", "PELMAR-USB-FPA-320-100Hz", "Pelmar2USB-40", 1, 1, 0, 1, 12, 0, 320, 256, 0, 0, 1, 0, "", "", 0, 0, 120.0, 100.0, 1},  // 4
    {0x8630, "zcsvgh10_1.ttb", "PELMAR-USB-FPA-640-15Hz", "Pelmar2USB-40", 1, 0, 3, 0, 12, 0, 640, 512, 0, 0, 1, 1, "", "", 1, 0, 30.0, 0.0, 1},  // 5
    {0x8114, "zcsvgh8_1.ttb", "PELMAR-USB-FPA-320-60Hz Water Cooled", "Pelmar2USB-40", 2, 1, 0, 0, 14, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 60.0, 60.0, 1},  // 6
    {0x8115, "zccvgh8_1.ttb", "PELMAR-USB-FPA-320-100Hz Water Cooled", "Pelmar2USB-40", 2, 1, 0, 1, 14, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 120.0, 100.0, 1},  // 7
    {0x8602, "usb3fendra.ttb", "FENDRA-USB-FPA-320-60Hz", "Pelmar2USB-40", 1, 2, 3, 0, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 0, 0, 120.0, 60.0, 1},  // 8
    {0x8600, "usb3fendra.ttb", "FENDRA-USB-FPA-320-100Hz", "Pelmar2USB-40", 1, 2, 3, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 0, 0, 120.0, 120.0, 1},  // 9
    {0x8117, "qunologic2b0.ttb", "GAVREL-FPA-320", "QUNO USB", 1, 0, 1000, 1, 14, 0, 320, 240, 0, 1, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 10
    {0x8118, "zccvgh18_1.ttb", "GAVREL-FPA-384", "QUNO USB", 1, 0, 1000, 1, 14, 0, 384, 288, 0, 1, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 11
    {0x8119, "zccvgh18_1.TTB", "GAVREL-FPA-320-NTSC", "QUNO USB", 1, 0, 1000, 1, 14, 0, 320, 240, 0, 1, 1, 0, "", "", 0, 0, 60.0, 0.0, 1},  // 12
    {0x8120, "zccvgh18_1.TTB", "GAVREL-FPA-384-PAL", "QUNO USB", 1, 0, 1000, 1, 14, 0, 384, 288, 0, 1, 1, 0, "", "", 0, 0, 50.0, 0.0, 1},  // 13
    {0x8631, "pelmardulo_ntsc.ttb", "DULO-USB-FPA-320-60Hz-NTSC", "Pelmar2USB-40", 2, 4, 0, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 60.0, 60.0, 1},  // 14
    {0x8632, "pelmardulo_pal.ttb", "DULO-USB-FPA-320-60Hz-PAL", "Pelmar2USB-40", 2, 4, 0, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 60.0, 60.0, 1},  // 15
    {0x8636, "pelmardulo_pal.ttb", "DULO-USB-FPA-320-60Hz", "Pelmar2USB-40", 2, 4, 0, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 60.0, 60.0, 1},  // 16
    {0x8638, "zccvgh19_1.ttb", "DULO-USB-FPA-320-100Hz", "Pelmar2USB-40", 2, 4, 0, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 100.0, 100.0, 1},  // 17
    {0x8640, "zccvgh19_2.ttb", "DULO-USB-FPA-320-100Hz-power over USB", "Pelmar2USB-40", 2, 4, 0, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 100.0, 100.0, 1},  // 18
    {0x140A, "pelmardulo_ntsc.ttb", "DULO-USB-FPA-320-60Hz-NTSC-Hamamatsu", "Pelmar2USB-40", 2, 4, 0, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 60.0, 60.0, 1},  // 19
    {0x140B, "pelmardulo_pal.ttb", "DULO-USB-FPA-320-60Hz-PAL-Hamamatsu", "Pelmar2USB-40", 2, 4, 0, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 60.0, 60.0, 1},  // 20
    {0x080C, "pelmardulo_ntsc.ttb", "DULO-USB-FPA-320-60Hz-NTSC-Hamamatsu-Brimo", "Pelmar2USB-40", 2, 4, 0, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 60.0, 60.0, 1},  // 21
    {0x8106, "zccfgh4_1.ttb", "PELMAR-LVDS-FPA-320-100Hz", "Pelmar2USB-40", 1, 0, 0, 1, 12, 0, 320, 256, 1, 0, 1, 0, "pcilvds.ttb", "Tessan LVDS", 0, 0, 120.0, 120.0, 1},  // 22
    {0x8620, "zccfgh11_1.ttb", "PELMAR-LVDS-FPA-320-350Hz", "Pelmar2USB-40", 4, 0, 0, 1, 12, 0, 320, 256, 1, 0, 1, 0, "pcilvds.ttb", "Tessan LVDS", 0, 0, 310.0, 0.0, 1},  // 23
    {0x8634, "zccfgh5_2.ttb", "PELMAR-CL-FPA-320-60Hz", "Pelmar2USB-40", 4, 1, 0, 1, 14, 0, 320, 256, 1, 0, 1, 0, "pcicl.ttb", "Drumel CL", 0, 0, 350.0, 60.0, 1},  // 24
    {0x8637, "zccfgh5_2.ttb", "PELMAR-CL-FPA-320-100Hz", "Pelmar2USB-40", 4, 1, 0, 1, 14, 0, 320, 256, 1, 0, 1, 0, "pcicl.ttb", "Drumel CL", 0, 0, 350.0, 120.0, 1},  // 25
    {0x810A, "zccfgh5_2.ttb", "PELMAR-CL-FPA-320-350Hz", "Pelmar2USB-40", 4, 1, 0, 1, 14, 0, 320, 256, 1, 0, 1, 0, "pcicl.ttb", "Drumel CL", 0, 0, 350.0, 350.0, 1},  // 26
    {0x8639, "zccfgh15.ttb", "PELMAR-CL-FPA-640-25Hz", "Pelmar2USB-40", 4, 1, 4, 1, 14, 0, 640, 512, 1, 0, 1, 0, "pcicl.ttb", "Drumel CL", 0, 0, 90.0, 30.0, 1},  // 27
    {0x8629, "zccfgh15.ttb", "PELMAR-CL-FPA-640-90Hz", "Pelmar2USB-40", 4, 1, 4, 1, 14, 0, 640, 512, 1, 0, 1, 0, "pcicl.ttb", "Drumel CL", 0, 0, 90.0, 95.0, 1},  // 28
    {0x8611, "zc_cl.ttb", "PELMAR-CL-FPA-2.5-320-TE4-60Hz", "Pelmar2USB-40", 4, 3, 1000, 1, 14, 0, 320, 256, 1, 0, 0, 0, "pcicl.ttb", "Drumel CL", 0, 0, 120.0, 60.0, 1},  // 29
    {0x8610, "zc_cl.ttb", "PELMAR-CL-FPA-2.5-320-TE4-100Hz", "Pelmar2USB-40", 4, 3, 1000, 1, 14, 0, 320, 256, 1, 0, 0, 0, "pcicl.ttb", "Drumel CL", 0, 0, 120.0, 120.0, 1},  // 30
    {0x8712, "zc_cl2.ttb", "PELMAR-CL-FPA-2.5-320-TE4-60Hz Rev2", "Pelmar2USB-40", 4, 3, 1000, 1, 14, 0, 320, 256, 1, 0, 0, 0, "pcicl.ttb", "Drumel CL", 0, 0, 120.0, 60.0, 1},  // 31
    {0x8711, "zc_cl2.ttb", "PELMAR-CL-FPA-2.5-320-TE4-100Hz Rev2", "Pelmar2USB-40", 4, 3, 1000, 1, 14, 0, 320, 256, 1, 0, 0, 0, "pcicl.ttb", "Drumel CL", 0, 0, 120.0, 120.0, 1},  // 32
    {0x8612, "zccfgh20.ttb", "FENDRA-CL-FPA-320-60Hz", "Pelmar2USB-40", 4, 2, 4, 1, 14, 0, 320, 256, 1, 0, 0, 1, "pcicl.ttb", "Drumel CL", 1, 0, 350.0, 60.0, 1},  // 33
    {0x8613, "zccfgh20.ttb", "FENDRA-CL-FPA-320-350Hz", "Pelmar2USB-40", 4, 2, 4, 1, 14, 0, 320, 256, 1, 0, 0, 1, "pcicl.ttb", "Drumel CL", 1, 0, 350.0, 350.0, 1},  // 34
    {0x8614, "8614.ttb", "FENDRA-CL-FPA-640-25Hz", "Pelmar2USB-40", 4, 2, 4, 1, 14, 0, 640, 512, 1, 0, 0, 0, "pcicl.ttb", "Drumel CL", 0, 0, 120.0, 55.0, 1},  // 35
    {0x8615, "zccfgh24.ttb", "FENDRA-CL-FPA-640-90Hz", "Pelmar2USB-40", 4, 2, 4, 1, 14, 0, 640, 512, 1, 0, 0, 0, "pcicl.ttb", "Drumel CL", 0, 0, 120.0, 198.0, 1},  // 36
    {0x8200, "zcslnh6_1.ttb", "PELMAR-USB-LIN-512", "BRAMNET USB", 1, 0, 1000, 1, 16, 0, 512, 512, 0, 3, 1, 0, "", "", 0, 0, 0.0, 0.0, 1},  // 37
    {0x8201, "zcslnh6_1.ttb", "PELMAR-USB-LIN-128", "BRAMNET USB", 1, 0, 1000, 1, 16, 0, 512, 512, 0, 3, 1, 0, "", "", 0, 0, 0.0, 0.0, 1},  // 38
    {0x8202, "zcslnh6_2.ttb", "PELMAR-USB-LIN-512-Double Sampling", "BRAMNET USB", 1, 0, 1000, 1, 16, 0, 512, 512, 0, 3, 1, 0, "", "", 0, 0, 0.0, 0.0, 2},  // 39
    {0x8203, "zcslnh6_2.ttb", "PELMAR-USB-LIN-128-Double Sampling", "BRAMNET USB", 1, 0, 1000, 1, 16, 0, 512, 512, 0, 3, 1, 0, "", "", 0, 0, 0.0, 0.0, 2},  // 40
    {0x8205, "zcclnh5.ttb", "PELMAR-CL-LIN-512", "BRAMNET USB", 1, 0, 1000, 1, 16, 0, 512, 512, 1, 3, 1, 0, "pcicl.ttb", "Drumel CL", 0, 0, 0.0, 0.0, 1},  // 41
    {0x8210, "zcclnh5_f_trv.ttb", "Trevalon 300", "BRAMNET USB", 1, 0, 1000, 1, 16, 0, 512, 512, 1, 3, 1, 0, "pcicl.ttb", "Drumel CL", 0, 0, 0.0, 0.0, 1},  // 42
    {0x8215, "zcclnh5_f.ttb", "PELMAR-CL-LIN-512 fast", "BRAMNET USB", 1, 0, 1000, 1, 16, 0, 512, 512, 1, 3, 1, 0, "pcicl.ttb", "Drumel CL", 0, 0, 0.0, 0.0, 1},  // 43
    {0x8121, "zccvgh22_1.ttb", "PELMAR-USB-Short-Int", "BRAMNET USB", 1, 1, 0, 1, 12, 0, 320, 256, 0, 0, 1, 0, "", "", 0, 0, 120.0, 100.0, 1},  // 44
    {0x8100, "zcsvgh1_1.ttb", "H1 VGA 30 MHz, Capture Single", "Pelmar2USB", 1, 0, 0, 0, 12, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 60.0, 0.0, 1},  // 45
    {0x8101, "zccvgh1_1.ttb", "H1 VGA 30 Mhz, Capture Continuous", "Pelmar2USB", 1, 0, 0, 1, 12, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 46
    {0x8102, "zccvgh1_3.ttb", "H1 VGA 30 MHz FENDRA over USB", "Pelmar2USB", 1, 0, 3, 1, 14, 1, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 47
    {0x8103, "zcsvgh2_1.ttb", "H2 VGA version fast, Capture Single", "Pelmar2USB-40", 1, 0, 0, 0, 12, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 60.0, 0.0, 1},  // 48
    {0x8104, "zccvgh2_1.ttb", "H2 VGA version fast, Capture Continuous", "Pelmar2USB-40", 1, 0, 0, 1, 12, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 49
    {0x8105, "zccfgh3_1.ttb", "PELMAR-TTL-FPA-320-100Hz", "Pelmar2USB-40", 1, 0, 0, 1, 12, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 50
    {0x8107, "zccfgh5_1.ttb", "PELMAR-CL-FPA-320-350Hz 12b - Deprecated", "Pelmar2USB-40", 4, 0, 0, 1, 12, 0, 320, 256, 1, 0, 0, 1, "pcicl.ttb", "Drumel CL", 0, 0, 310.0, 0.0, 1},  // 51
    {0x8112, "zcsfuh7_1.ttb", "H7 VGA PelmarIII version, Capture Single", "Pelmar2USB-40", 1, 0, 0, 0, 12, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 52
    {0x8113, "zccfuh7_1.ttb", "H7 VGA PelmarIII version, Capture Continuous", "Pelmar2USB-40", 1, 0, 0, 1, 12, 0, 320, 256, 0, 0, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 53
    {0x8116, "qunousb.ttb", "GAVREL-FPA-320 (old)", "QUNO USB", 1, 0, 1000, 1, 14, 0, 320, 240, 0, 1, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 54
    {0x8300, "zcsvgh1_1.ttb", "H1 Direct Injection, VGA 30 MHz, Capture Single", "Pelmar2USB", 1, 0, 3, 0, 12, 0, 320, 256, 0, 0, 0, 1, "", "", 0, 0, 60.0, 0.0, 1},  // 55
    {0x8301, "zccvgh1_1.ttb", "H1 Direct Injection, VGA 30 Mhz, Capture Continuous", "Pelmar2USB", 1, 0, 3, 1, 12, 0, 320, 256, 0, 0, 0, 1, "", "", 0, 0, 120.0, 0.0, 1},  // 56
    {0x8303, "zcsvgh2_1.ttb", "H2 Direct Injection, VGA version fast, Capture Single", "Pelmar2USB-40", 1, 0, 3, 0, 12, 0, 320, 256, 0, 0, 0, 1, "", "", 0, 0, 60.0, 0.0, 1},  // 57
    {0x8304, "zccvgh2_1.ttb", "H2 Direct Injection, VGA version fast, Capture Continuous", "Pelmar2USB-40", 1, 0, 3, 1, 12, 0, 320, 256, 0, 0, 0, 1, "", "", 0, 0, 120.0, 0.0, 1},  // 58
    {0x8305, "zccfgh3_1.ttb", "H3 Direct Injection, TTL version fast, Capture Continuous", "Pelmar2USB-40", 1, 0, 3, 1, 12, 0, 320, 256, 0, 0, 0, 1, "", "", 0, 0, 120.0, 0.0, 1},  // 59
    {0x8306, "zccfgh4_1.ttb", "H4 LVDS - Direct Injection", "Pelmar2USB-40", 1, 0, 3, 1, 12, 0, 320, 256, 1, 0, 0, 1, "pcilvds.ttb", "Tessan LVDS", 0, 0, 120.0, 0.0, 1},  // 60
    {0x8307, "zccfgh5_1.ttb", "H5 Z-Fast - Direct Injection", "Pelmar2USB-40", 4, 0, 3, 1, 12, 0, 320, 256, 1, 0, 0, 1, "pcicl.ttb", "Drumel CL", 0, 0, 310.0, 0.0, 1},  // 61
    {0x8308, "zcsvgh6_1.ttb", "H6 Direct Injection, VGA PelmarIII version, Capture Single T1", "Pelmar2USB-40", 1, 0, 3, 0, 12, 0, 320, 256, 0, 0, 1, 1, "", "", 0, 0, 60.0, 0.0, 1},  // 62
    {0x8309, "zcsvgh6_1.ttb", "H6 Direct Injection, VGA PelmarIII version, Capture Single T2", "Pelmar2USB-40", 1, 1, 3, 0, 12, 0, 320, 256, 0, 0, 1, 1, "", "", 0, 0, 60.0, 0.0, 1},  // 63
    {0x8310, "zccvgh6_1.ttb", "H6 Direct Injection, VGA PelmarIII version, Capture Continuous T1", "Pelmar2USB-40", 1, 0, 3, 1, 12, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 120.0, 0.0, 1},  // 64
    {0x8311, "zccvgh6_1.ttb", "H6 Direct Injection, VGA PelmarIII version, Capture Continuous T2", "Pelmar2USB-40", 1, 1, 3, 1, 12, 0, 320, 256, 0, 0, 1, 1, "", "", 0, 0, 120.0, 0.0, 1},  // 65
    {0x8312, "zcsfuh7_1.ttb", "H7 Direct Injection, VGA PelmarIII version, Capture Single", "Pelmar2USB-40", 1, 0, 3, 0, 12, 0, 320, 256, 0, 0, 0, 1, "", "", 0, 0, 60.0, 0.0, 1},  // 66
    {0x8313, "zccfuh7_1.ttb", "H7 Direct Injection, VGA PelmarIII version, Capture Continuous", "Pelmar2USB-40", 1, 0, 3, 1, 12, 0, 320, 256, 0, 0, 0, 1, "", "", 0, 0, 120.0, 0.0, 1},  // 67
    {0x8314, "zcsvgh8_1.ttb", "H8 Direct Injection, FPA ZO Water Cooled version Single", "Pelmar2USB-40", 2, 1, 3, 0, 14, 0, 320, 256, 0, 0, 0, 1, "", "", 0, 0, 60.0, 0.0, 1},  // 68
    {0x8315, "zccvgh8_1.ttb", "H8 Direct Injection, FPA ZO Water Cooled version Continuous", "Pelmar2USB-40", 2, 1, 3, 1, 14, 0, 320, 256, 0, 0, 0, 1, "", "", 0, 0, 120.0, 0.0, 1},  // 69
    {0x8500, "drumel-3u20nf.ttb", "Drumel", "Drumel USB3", 4, 0, 1000, 0, 12, 0, 1280, 1024, 0, 2, 0, 0, "", "", 0, 0, 16.0, 0.0, 1},  // 70
    {0x8501, "cemvo.TTB", "CEMVO", "Drumel USB3", 4, 0, 1000, 0, 12, 0, 1280, 1024, 0, 2, 0, 0, "", "", 0, 0, 16.0, 0.0, 1},  // 71
    {0x8633, "zccfgh13_1.ttb", "NARVO-CL-FPA-640-100-Quatel", "Pelmar2USB-40", 4, 0, 3, 1, 14, 0, 640, 512, 1, 0, 1, 1, "pcicl.ttb", "Drumel CL", 0, 0, 120.0, 0.0, 1},  // 72
    {0x8700, "zccvgh6_1.ttb", "NARVO-Fermionics MCT", "Pelmar2USB-40", 1, 0, 3, 1, 12, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 120.0, 0.0, 1},  // 73
    {0x8701, "zccvgh14.ttb", "NARVO-USB-FPA-384-60Hz", "Pelmar2USB-40", 1, 0, 5, 0, 12, 0, 384, 288, 0, 0, 1, 1, "", "", 1, 0, 120.0, 0.0, 1},  // 74
    {0x8702, "zcsvgh10_1.ttb", "NARVO-USB-FPA-640-30Hz", "Pelmar2USB-40", 1, 0, 5, 0, 12, 0, 640, 512, 0, 0, 1, 1, "", "", 1, 0, 30.0, 0.0, 1},  // 75
    {0x8635, "zccvgh16_1.ttb", "PELMAR-USB-FPA-640-100hz (Ostrel)", "Pelmar2USB-40", 4, 1, 4, 1, 14, 0, 640, 512, 0, 0, 0, 0, "", "", 0, 0, 120.0, 0.0, 1},  // 76
    {0xF000, "lorvane.ttb", "Lorvane", "Pelmar2USB-40", 2, 4, 0, 1, 14, 0, 320, 256, 0, 0, 1, 1, "", "", 1, 0, 1800.0, 0.0, 1},  // 77
    {0x8601, "zccfgh23_1.ttb", "FENDRA-LVDS-FPA-320-100Hz", "Pelmar2USB-40", 1, 2, 3, 1, 12, 0, 320, 256, 1, 0, 1, 1, "pcilvds.ttb", "Tessan LVDS", 0, 0, 120.0, 0.0, 1},  // 78
    {0xB017, "zccvgh17.ttb", "NARVO-Hamamatsu", "Pelmar2USB-40", 1, 0, 5, 0, 12, 0, 640, 512, 0, 0, 1, 1, "", "", 1, 0, 30.0, 0.0, 1},  // 79
    {0x8603, "zccfgh15.ttb", "Lorvane CL", "Pelmar2USB-40", 4, 1, 4, 1, 8, 0, 640, 512, 1, 0, 1, 0, "pcicl.ttb", "Drumel CL", 0, 0, 120.0, 90.0, 1},  // 80
};

// Returns a row in every case, never null: the match, or row 0 when there is none. The pointer
// leads into the constant table, so it stays valid for the whole run and must not be freed. The
// index written through rowIndex names the same row as the pointer, and a caller that needs only
// the row may pass null. For example, 0x8110 gives row 3, while 0x9999, which is not listed, gives
// row 0.
const ZModelRow* FindModelRow(uint32_t product, int* rowIndex) {
    // The first match wins. The listed identifiers are all different, so the order of the rows
    // after row 0 does not change which model is found, but a second row with an identifier
    // already in use would never be reached. kModelRows sizes the table and bounds this loop, so
    // it must grow with each row added. Were it larger than the number of rows written, the rest
    // would be zero-filled, and product 0 would match one of those instead of falling back to row
    // 0.
    for (int i = 0; i < kModelRows; ++i) {
        // Both sides are cut to 16 bits, so anything a caller holds in the upper half is ignored:
        // 0x18110 finds the same row as 0x8110. SetDefaults and LoadVideoLogic cut the row's
        // ProductId in the same way before they compare it or build file names from it. Two rows
        // that differed only above the low 16 bits would therefore count as the same product, and
        // the later one would be hidden.
        if ((kModelTable[i].ProductId & 0xFFFF) == (product & 0xFFFF)) {
            // This is a position in the table, not an identifier. SetDefaults passes the address
            // of ZCameraState::ModelRow here, and Row() uses the value as an array index without a
            // range check, so it has to lie between 0 and kModelRows - 1, as the loop guarantees.
            // Inserting a row shifts the index of each row after it, and the numbers at the ends
            // of the table lines must then be corrected by hand.
            if (rowIndex) *rowIndex = i;
            // What the row leads to in SetDefaults: 0x8121 finds row 44, so the logic path becomes
            // .\ttb\zccvgh22_1.ttb, the image 320 x 256 with 12 bits and a shift of 4, and the
            // integration time 5 instead of 1000. 0x8200 finds row 37, with 512 x 512, 16 bits and
            // a shift of 8. A logic file does not identify a model: 0x8110 and 0x8111 share one
            // and differ only in the temperature converter.
            return &kModelTable[i];
        }
    }
    // Written on failure too, so an index left over from an earlier search cannot survive.
    // SetDefaults relies on this: it takes index 0 as the sign of an invalid product and prompts
    // the user. A search for 0x6666 matches row 0 in the loop and gives the same answer, so
    // callers cannot tell the two apart. For that reason a real model must never be placed in row
    // 0.
    if (rowIndex) *rowIndex = 0;
    // The placeholder is a complete row with real strings, 12 bits and 320 x 256 pixels, so
    // callers can build paths and sizes from it without a special case. Its frame rates are 0.0,
    // as is the default rate of many real models, such as 0x8117, and both rates of 0x8200. Code
    // that divides by a rate from this table has to test for zero first, whether or not the
    // product was found.
    return &kModelTable[0];
}

}  // namespace zcam
