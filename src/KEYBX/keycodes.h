// The named key codes (scan code in the high byte, character in the low
// byte), the shift-state flags and the special values of the keyboard
// module: 293 names, US keyboard layout.
#pragma once

#include <cstdint>

namespace keybx {

// Letters
inline constexpr int32_t Key_a = 0x1E61;
inline constexpr int32_t Key_b = 0x3062;
inline constexpr int32_t Key_c = 0x2E63;
inline constexpr int32_t Key_d = 0x2064;
inline constexpr int32_t Key_e = 0x1265;
inline constexpr int32_t Key_f = 0x2166;
inline constexpr int32_t Key_g = 0x2267;
inline constexpr int32_t Key_h = 0x2368;
inline constexpr int32_t Key_i = 0x1769;
inline constexpr int32_t Key_j = 0x246A;
inline constexpr int32_t Key_k = 0x256B;
inline constexpr int32_t Key_l = 0x266C;
inline constexpr int32_t Key_m = 0x326D;
inline constexpr int32_t Key_n = 0x316E;
inline constexpr int32_t Key_o = 0x186F;
inline constexpr int32_t Key_p = 0x1970;
inline constexpr int32_t Key_q = 0x1071;
inline constexpr int32_t Key_r = 0x1372;
inline constexpr int32_t Key_s = 0x1F73;
inline constexpr int32_t Key_t = 0x1474;
inline constexpr int32_t Key_u = 0x1675;
inline constexpr int32_t Key_v = 0x2F76;
inline constexpr int32_t Key_w = 0x1177;
inline constexpr int32_t Key_x = 0x2D78;
inline constexpr int32_t Key_y = 0x1579;
inline constexpr int32_t Key_z = 0x2C7A;

// Shifted letters
inline constexpr int32_t Shift_Key_a = 0x1E41;
inline constexpr int32_t Shift_Key_b = 0x3042;
inline constexpr int32_t Shift_Key_c = 0x2E43;
inline constexpr int32_t Shift_Key_d = 0x2044;
inline constexpr int32_t Shift_Key_e = 0x1245;
inline constexpr int32_t Shift_Key_f = 0x2146;
inline constexpr int32_t Shift_Key_g = 0x2247;
inline constexpr int32_t Shift_Key_h = 0x2348;
inline constexpr int32_t Shift_Key_i = 0x1749;
inline constexpr int32_t Shift_Key_j = 0x244A;
inline constexpr int32_t Shift_Key_k = 0x254B;
inline constexpr int32_t Shift_Key_l = 0x264C;
inline constexpr int32_t Shift_Key_m = 0x324D;
inline constexpr int32_t Shift_Key_n = 0x314E;
inline constexpr int32_t Shift_Key_o = 0x184F;
inline constexpr int32_t Shift_Key_p = 0x1950;
inline constexpr int32_t Shift_Key_q = 0x1051;
inline constexpr int32_t Shift_Key_r = 0x1352;
inline constexpr int32_t Shift_Key_s = 0x1F53;
inline constexpr int32_t Shift_Key_t = 0x1454;
inline constexpr int32_t Shift_Key_u = 0x1655;
inline constexpr int32_t Shift_Key_v = 0x2F56;
inline constexpr int32_t Shift_Key_w = 0x1157;
inline constexpr int32_t Shift_Key_x = 0x2D58;
inline constexpr int32_t Shift_Key_y = 0x1559;
inline constexpr int32_t Shift_Key_z = 0x2C5A;

// Ctrl letters
inline constexpr int32_t Ctrl_a = 0x1E01;
inline constexpr int32_t Ctrl_b = 0x3002;
inline constexpr int32_t Ctrl_c = 0x2E03;
inline constexpr int32_t Ctrl_d = 0x2004;
inline constexpr int32_t Ctrl_e = 0x1205;
inline constexpr int32_t Ctrl_f = 0x2106;
inline constexpr int32_t Ctrl_g = 0x2207;
inline constexpr int32_t Ctrl_h = 0x2308;
inline constexpr int32_t Ctrl_i = 0x1709;
inline constexpr int32_t Ctrl_j = 0x240A;
inline constexpr int32_t Ctrl_k = 0x250B;
inline constexpr int32_t Ctrl_l = 0x260C;
inline constexpr int32_t Ctrl_m = 0x320D;
inline constexpr int32_t Ctrl_n = 0x310E;
inline constexpr int32_t Ctrl_o = 0x180F;
inline constexpr int32_t Ctrl_p = 0x1910;
inline constexpr int32_t Ctrl_q = 0x1011;
inline constexpr int32_t Ctrl_r = 0x1312;
inline constexpr int32_t Ctrl_s = 0x1F13;
inline constexpr int32_t Ctrl_t = 0x1414;
inline constexpr int32_t Ctrl_u = 0x1615;
inline constexpr int32_t Ctrl_v = 0x2F16;
inline constexpr int32_t Ctrl_w = 0x1117;
inline constexpr int32_t Ctrl_x = 0x2D18;
inline constexpr int32_t Ctrl_y = 0x1519;
inline constexpr int32_t Ctrl_z = 0x2C1A;

// Alt letters
inline constexpr int32_t Alt_a = 0x1E00;
inline constexpr int32_t Alt_b = 0x3000;
inline constexpr int32_t Alt_c = 0x2E00;
inline constexpr int32_t Alt_d = 0x2000;
inline constexpr int32_t Alt_e = 0x1200;
inline constexpr int32_t Alt_f = 0x2100;
inline constexpr int32_t Alt_g = 0x2200;
inline constexpr int32_t Alt_h = 0x2300;
inline constexpr int32_t Alt_i = 0x1700;
inline constexpr int32_t Alt_j = 0x2400;
inline constexpr int32_t Alt_k = 0x2500;
inline constexpr int32_t Alt_l = 0x2600;
inline constexpr int32_t Alt_m = 0x3200;
inline constexpr int32_t Alt_n = 0x3100;
inline constexpr int32_t Alt_o = 0x1800;
inline constexpr int32_t Alt_p = 0x1900;
inline constexpr int32_t Alt_q = 0x1000;
inline constexpr int32_t Alt_r = 0x1300;
inline constexpr int32_t Alt_s = 0x1F00;
inline constexpr int32_t Alt_t = 0x1400;
inline constexpr int32_t Alt_u = 0x1600;
inline constexpr int32_t Alt_v = 0x2F00;
inline constexpr int32_t Alt_w = 0x1100;
inline constexpr int32_t Alt_x = 0x2D00;
inline constexpr int32_t Alt_y = 0x1500;
inline constexpr int32_t Alt_z = 0x2C00;

// Digits
inline constexpr int32_t Key_0 = 0x0B30;
inline constexpr int32_t Key_1 = 0x0231;
inline constexpr int32_t Key_2 = 0x0332;
inline constexpr int32_t Key_3 = 0x0433;
inline constexpr int32_t Key_4 = 0x0534;
inline constexpr int32_t Key_5 = 0x0635;
inline constexpr int32_t Key_6 = 0x0736;
inline constexpr int32_t Key_7 = 0x0837;
inline constexpr int32_t Key_8 = 0x0938;
inline constexpr int32_t Key_9 = 0x0A39;

// Shifted digits (US layout)
inline constexpr int32_t Shift_Key_0 = 0x0B29;
inline constexpr int32_t Shift_Key_1 = 0x0221;
inline constexpr int32_t Shift_Key_2 = 0x0340;
inline constexpr int32_t Shift_Key_3 = 0x0423;
inline constexpr int32_t Shift_Key_4 = 0x0524;
inline constexpr int32_t Shift_Key_5 = 0x0625;
inline constexpr int32_t Shift_Key_6 = 0x075E;
inline constexpr int32_t Shift_Key_7 = 0x0826;
inline constexpr int32_t Shift_Key_8 = 0x092A;
inline constexpr int32_t Shift_Key_9 = 0x0A28;

// Function keys
inline constexpr int32_t _f1 = 0x3B00;
inline constexpr int32_t _f2 = 0x3C00;
inline constexpr int32_t _f3 = 0x3D00;
inline constexpr int32_t _f4 = 0x3E00;
inline constexpr int32_t _f5 = 0x3F00;
inline constexpr int32_t _f6 = 0x4000;
inline constexpr int32_t _f7 = 0x4100;
inline constexpr int32_t _f8 = 0x4200;
inline constexpr int32_t _f9 = 0x4300;
inline constexpr int32_t _f10 = 0x4400;
inline constexpr int32_t _f11 = 0x8500;
inline constexpr int32_t _f12 = 0x8600;

// Shift function keys
inline constexpr int32_t Shift_f1 = 0x5400;
inline constexpr int32_t Shift_f2 = 0x5500;
inline constexpr int32_t Shift_f3 = 0x5600;
inline constexpr int32_t Shift_f4 = 0x5700;
inline constexpr int32_t Shift_f5 = 0x5800;
inline constexpr int32_t Shift_f6 = 0x5900;
inline constexpr int32_t Shift_f7 = 0x5A00;
inline constexpr int32_t Shift_f8 = 0x5B00;
inline constexpr int32_t Shift_f9 = 0x5C00;
inline constexpr int32_t Shift_f10 = 0x5D00;
inline constexpr int32_t Shift_f11 = 0x8700;
inline constexpr int32_t Shift_f12 = 0x8800;

// Ctrl function keys
inline constexpr int32_t Ctrl_f1 = 0x5E00;
inline constexpr int32_t Ctrl_f2 = 0x5F00;
inline constexpr int32_t Ctrl_f3 = 0x6000;
inline constexpr int32_t Ctrl_f4 = 0x6100;
inline constexpr int32_t Ctrl_f5 = 0x6200;
inline constexpr int32_t Ctrl_f6 = 0x6300;
inline constexpr int32_t Ctrl_f7 = 0x6400;
inline constexpr int32_t Ctrl_f8 = 0x6500;
inline constexpr int32_t Ctrl_f9 = 0x6600;
inline constexpr int32_t Ctrl_f10 = 0x6700;
inline constexpr int32_t Ctrl_f11 = 0x8900;
inline constexpr int32_t Ctrl_f12 = 0x8A00;

// Alt function keys
inline constexpr int32_t Alt_f1 = 0x6800;
inline constexpr int32_t Alt_f2 = 0x6900;
inline constexpr int32_t Alt_f3 = 0x6A00;
inline constexpr int32_t Alt_f4 = 0x6B00;
inline constexpr int32_t Alt_f5 = 0x6C00;
inline constexpr int32_t Alt_f6 = 0x6D00;
inline constexpr int32_t Alt_f7 = 0x6E00;
inline constexpr int32_t Alt_f8 = 0x6F00;
inline constexpr int32_t Alt_f9 = 0x7000;
inline constexpr int32_t Alt_f10 = 0x7100;
inline constexpr int32_t Alt_f11 = 0x8B00;
inline constexpr int32_t Alt_f12 = 0x8C00;

// Other keys: plain, with Shift, with Ctrl, with Alt
inline constexpr int32_t _Esc = 0x011B;
inline constexpr int32_t Shift_Esc = 0x011B;
inline constexpr int32_t Ctrl_Esc = 0x011B;
inline constexpr int32_t Alt_Esc = 0x0100;
inline constexpr int32_t Backspace = 0x0E08;
inline constexpr int32_t Shift_Backspace = 0x0E08;
inline constexpr int32_t Ctrl_Backspace = 0x0E7F;
inline constexpr int32_t Alt_Backspace = 0x0E00;
inline constexpr int32_t _Tab = 0x0F09;
inline constexpr int32_t Shift_Tab = 0x0F00;
inline constexpr int32_t Ctrl_Tab = 0x9400;
inline constexpr int32_t Alt_Tab = 0xA500;
inline constexpr int32_t Enter = 0x1C0D;
inline constexpr int32_t Shift_Enter = 0x1C0D;
inline constexpr int32_t Ctrl_Enter = 0x1C0A;
inline constexpr int32_t Alt_Enter = 0x1C00;
inline constexpr int32_t Space = 0x3920;
inline constexpr int32_t gray_Enter = 0xE00D;
inline constexpr int32_t Shift_Gray_Enter = 0xE00D;
inline constexpr int32_t Ctrl_Gray_Enter = 0xE00A;
inline constexpr int32_t Alt_Gray_Enter = 0xA600;
inline constexpr int32_t gray_Minus = 0x4A2D;
inline constexpr int32_t Shift_gray_minus = 0x4A2D;
inline constexpr int32_t Ctrl_gray_minus = 0x8E00;
inline constexpr int32_t alt_gray_minus = 0x4A00;
inline constexpr int32_t gray_Plus = 0x4E2B;
inline constexpr int32_t Shift_gray_plus = 0x4E2B;
inline constexpr int32_t Ctrl_gray_plus = 0x9000;
inline constexpr int32_t alt_gray_plus = 0x4E00;
inline constexpr int32_t _Five = 0x4C00;
inline constexpr int32_t shift_Five = 0x4C35;
inline constexpr int32_t Ctrl_Five = 0x8F00;
inline constexpr int32_t _Home = 0x4700;
inline constexpr int32_t shift_Home = 0x4737;
inline constexpr int32_t Ctrl_Home = 0x7700;
inline constexpr int32_t _Up = 0x4800;
inline constexpr int32_t shift_Up = 0x4838;
inline constexpr int32_t Ctrl_Up = 0x8D00;
inline constexpr int32_t _PgUp = 0x4900;
inline constexpr int32_t shift_PgUp = 0x4939;
inline constexpr int32_t Ctrl_PgUp = 0x8400;
inline constexpr int32_t _Left = 0x4B00;
inline constexpr int32_t shift_Left = 0x4B34;
inline constexpr int32_t Ctrl_Left = 0x7300;
inline constexpr int32_t _Right = 0x4D00;
inline constexpr int32_t shift_Right = 0x4D36;
inline constexpr int32_t Ctrl_Right = 0x7400;
inline constexpr int32_t _End = 0x4F00;
inline constexpr int32_t shift_End = 0x4F31;
inline constexpr int32_t Ctrl_End = 0x7500;
inline constexpr int32_t _Down = 0x5000;
inline constexpr int32_t shift_Down = 0x5032;
inline constexpr int32_t Ctrl_Down = 0x9100;
inline constexpr int32_t _PgDn = 0x5100;
inline constexpr int32_t shift_PgDn = 0x5133;
inline constexpr int32_t Ctrl_PgDn = 0x7600;
inline constexpr int32_t _Ins = 0x5200;
inline constexpr int32_t shift_ins = 0x5230;
inline constexpr int32_t Ctrl_Ins = 0x9200;
inline constexpr int32_t _del = 0x5300;
inline constexpr int32_t shift_del = 0x532E;
inline constexpr int32_t Ctrl_Del = 0x9300;
inline constexpr int32_t gray_Home = 0x47E0;
inline constexpr int32_t shift_gray_Home = 0x47E0;
inline constexpr int32_t Ctrl_gray_Home = 0x77E0;
inline constexpr int32_t Alt_gray_Home = 0x9700;
inline constexpr int32_t gray_Up = 0x48E0;
inline constexpr int32_t shift_gray_Up = 0x48E0;
inline constexpr int32_t Ctrl_gray_Up = 0x8DE0;
inline constexpr int32_t Alt_gray_Up = 0x9800;
inline constexpr int32_t gray_PgUp = 0x49E0;
inline constexpr int32_t shift_gray_PgUp = 0x49E0;
inline constexpr int32_t Ctrl_gray_PgUp = 0x84E0;
inline constexpr int32_t Alt_gray_PgUp = 0x9900;
inline constexpr int32_t gray_Left = 0x4BE0;
inline constexpr int32_t shift_gray_Left = 0x4BE0;
inline constexpr int32_t Ctrl_gray_Left = 0x73E0;
inline constexpr int32_t Alt_gray_Left = 0x9B00;
inline constexpr int32_t gray_Right = 0x4DE0;
inline constexpr int32_t shift_gray_Right = 0x4DE0;
inline constexpr int32_t Ctrl_gray_Right = 0x74E0;
inline constexpr int32_t Alt_gray_Right = 0x9D00;
inline constexpr int32_t gray_End = 0x4FE0;
inline constexpr int32_t shift_gray_End = 0x4FE0;
inline constexpr int32_t Ctrl_gray_End = 0x75E0;
inline constexpr int32_t Alt_gray_End = 0x9F00;
inline constexpr int32_t gray_Down = 0x50E0;
inline constexpr int32_t shift_gray_Down = 0x50E0;
inline constexpr int32_t Ctrl_gray_Down = 0x91E0;
inline constexpr int32_t Alt_gray_Down = 0xA000;
inline constexpr int32_t gray_PgDn = 0x51E0;
inline constexpr int32_t shift_gray_PgDn = 0x51E0;
inline constexpr int32_t Ctrl_gray_PgDn = 0x76E0;
inline constexpr int32_t Alt_gray_PgDn = 0xA100;
inline constexpr int32_t gray_ins = 0x52E0;
inline constexpr int32_t Shift_gray_Ins = 0x52E0;
inline constexpr int32_t Ctrl_Gray_Ins = 0x92E0;
inline constexpr int32_t Alt_gray_Ins = 0xA200;
inline constexpr int32_t gray_del = 0x53E0;
inline constexpr int32_t Shift_gray_del = 0x53E0;
inline constexpr int32_t Ctrl_Gray_del = 0x93E0;
inline constexpr int32_t Alt_gray_del = 0xA300;

// Shift-state flags
inline constexpr int32_t Right_shift = 0x0001;
inline constexpr int32_t Left_shift = 0x0002;
inline constexpr int32_t Ctrl = 0x0004;
inline constexpr int32_t Alt = 0x0008;
inline constexpr int32_t Scroll_locked = 0x0010;
inline constexpr int32_t Num_locked = 0x0020;
inline constexpr int32_t Caps_locked = 0x0040;
inline constexpr int32_t Insert_locked = 0x0080;
inline constexpr int32_t Right_ctrl = 0x0100;
inline constexpr int32_t left_alt = 0x0200;
inline constexpr int32_t sysreq = 0x0400;
inline constexpr int32_t Pause_locked = 0x0800;
inline constexpr int32_t Scroll_pressed = 0x1000;
inline constexpr int32_t Num_pressed = 0x2000;
inline constexpr int32_t Caps_pressed = 0x4000;
inline constexpr int32_t Ins_pressed = 0x8000;

// Special values
inline constexpr int32_t Ctrl_Break = 0x0000;
inline constexpr int32_t No_Key = 0xFFFE;
inline constexpr int32_t No_Key_At_all = 0xFFFF;

}  // namespace keybx
