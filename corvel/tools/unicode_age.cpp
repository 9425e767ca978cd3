/*
 * Prints in hex each code point below 0x10000 whose Unicode age is 3.0 or earlier, leaving out
 * unassigned ones, whose age is 0.
 */
#include <unicode/uchar.h>
#include <cstdio>
int main(){ for(UChar32 c=0;c<0x10000;++c){ UVersionInfo v; u_charAge(c,v); int a=v[0]*10+v[1]; if(a>0 && a<=30) printf("%X\n",c);} }
