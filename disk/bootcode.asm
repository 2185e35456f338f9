; The first 171 bytes of every boot sector the formatter writes: the jump, the OEM name, the
; parameter block with only its constant fields filled in (the formatter stores the rest), and
; the boot code at 40h-AAh. The two messages follow at ABh in the sector; they come from the
; message block, not from here. The build assembles this with nasm -f bin and checks that it is
; exactly 171 bytes.
;
; What the code does when a PC starts from the diskette: copy the sector from 7C00h to 7E00h,
; continue in the copy, say that this is no system disk, load the hard disk's master boot record
; over the original at 7C00h and start it. Without a hard disk, or without the 55h AAh
; signature in what was read, say so, wait for a key and hand over to the BIOS bootstrap again.

        cpu     8086
        bits    16
        org     0

BootSegment     equ     07C0h           ; the BIOS loads the sector to linear 7C00h
CopySegment     equ     07E0h           ; where it runs after copying itself one sector up
CopyOffset      equ     0200h           ; the copy, seen from BootSegment
FirstMessage    equ     00ABh           ; CR LF "Non-system-disk ..." CR LF 00h
SecondMessage   equ     00F4h           ; the LF of CR LF "Harddiskboot failed ..." CR LF 00h

sector:
        jmp     short boot_code         ; EBh 3Eh
        nop                             ; 90h
        db      'FLOXBERG'              ; 03h OEM name
        dw      512                     ; 0Bh bytes per sector
        db      0                       ; 0Dh sectors per cluster     (formatter)
        dw      1                       ; 0Eh reserved sectors
        db      2                       ; 10h number of FATs
        dw      0                       ; 11h root directory entries  (formatter)
        dw      0                       ; 13h total sectors           (formatter)
        db      0                       ; 15h media descriptor        (formatter)
        dw      0                       ; 16h sectors per FAT         (formatter)
        dw      0                       ; 18h sectors per track       (formatter)
        dw      0                       ; 1Ah heads                   (formatter)
        dd      0                       ; 1Ch hidden sectors
        dd      0                       ; 20h total sectors, 32-bit
        db      0                       ; 24h physical drive number
        db      0                       ; 25h reserved
        db      29h                     ; 26h extended boot signature (00h without serial)
        dd      0                       ; 27h volume serial number    (formatter)
        times   11 db 0                 ; 2Bh volume label            (formatter)
        times   8 db 0                  ; 36h file system type        (formatter)
        dw      0                       ; 3Eh

boot_code:                              ; 40h
        ; Started as a DOS program? DOS runs a file without an EXE header as a COM program at
        ; offset 100h of its PSP, so this instruction would sit at IP 0143h. A BIOS boot runs it
        ; at 0000:7C43h or 07C0:0043h, so the high byte of IP is 7Ch or 00h, never 01h: the test
        ; cannot divert a real boot. The RET of a COM program goes to the INT 20h at the start
        ; of its PSP and so ends it. Nothing before the far jump below depends on CS.
        call    .where
.where: pop     ax
        dec     ah
        jnz     .booted
        ret
.booted:
        cli
        mov     ax, BootSegment
        mov     ds, ax
        mov     es, ax
        xor     si, si
        mov     di, CopyOffset
        mov     cx, 256
        cld
        rep     movsw                   ; leaves CX = 0
        jmp     CopySegment:resume

resume:                                 ; 61h, now in the copy at 7E00h
        sti
        mov     si, CopyOffset + FirstMessage
        call    print

        ; The hard disk's first sector goes over the diskette's own at 7C00h. One try, no
        ; reset: a disk that does not answer at once is treated as absent.
        inc     cx                      ; CH = 0 cylinder 0, CL = 1 sector 1 (INT 10h keeps CX)
        mov     ax, 0201h               ; read one sector
        mov     dx, 0080h               ; head 0, first hard disk
        xor     bx, bx                  ; ES:BX = 07C0:0000
        int     13h
        jc      failed                  ; before the read the buffer held our own signature
        cmp     word [01FEh], 0AA55h
        jne     failed
start_loaded:
        jmp     BootSegment:0000h       ; DL is still 80h for the master boot record

failed:
        mov     si, CopyOffset + SecondMessage
        call    print
.flush: mov     ah, 01h                 ; throw away keys typed before the message
        int     16h
        mov     ah, 00h                 ; MOV keeps the flags of the test
        jz      .wait
        int     16h
        jmp     short .flush
.wait:  int     16h                     ; AH = 00h: wait for the key
        xor     dx, dx
        int     19h                     ; bootstrap loader; it should not come back
        jmp     short start_loaded

; Write the zero-terminated text at DS:SI with the BIOS teletype, page 0.
print:  mov     bx, 0007h
.next:  lodsb
        or      al, al
        jz      .done
        mov     ah, 0Eh
        int     10h
        jmp     short .next
.done:  ret

; The fixed points of the sector: the code begins at 40h, the copy is entered at 61h, and the
; code ends just before the first message at ABh. A division by zero stops the assembly when
; one of them moves.
check_code      equ     1 / ((boot_code - sector) == 40h)
check_resume    equ     1 / ((resume - sector) == 61h)
check_end       equ     1 / (($ - sector) == FirstMessage)
