// What makes an add-on file a program as well: the name of the dynamic
// loader in an .interp section, which the kernel reads when the file is
// started, and the entry point the link names with -e.
//
// The entry point does what the C runtime's own start code does for an
// executable: it takes argc, argv and the loader's clean-up function as the
// kernel and the loader leave them, and hands all of it to
// __libc_start_main, which runs the file's static constructors (the identity
// data are filled there), then main, then exit with main's result. Calling
// main directly would skip the constructors and the argument vector.
//
// When a host loads the file as an add-on none of this runs: dlopen ignores
// .interp and the entry point.

#ifndef TRANSLATOR_PROGRAM_INTERPRETER
#error "TRANSLATOR_PROGRAM_INTERPRETER names the dynamic loader"
#endif

extern "C" {

__attribute__((section(".interp"), used))
extern const char translator_program_interpreter[] = TRANSLATOR_PROGRAM_INTERPRETER;

}

#if defined(__x86_64__)
// At entry: %rsp points to argc, then argv, the environment and the
// auxiliary vector; %rdx holds the loader's clean-up function. The stack is
// aligned to 16 bytes before the call, and %rbp is 0 so that backtraces end
// here.
asm(R"(
	.text
	.globl translator_program_start
	.hidden translator_program_start
	.type translator_program_start, @function
translator_program_start:
	.cfi_startproc
	.cfi_undefined rip
	xorl %ebp, %ebp
	movq %rdx, %r9
	popq %rsi
	movq %rsp, %rdx
	andq $-16, %rsp
	pushq %rax
	pushq %rsp
	xorl %r8d, %r8d
	xorl %ecx, %ecx
	movq main@GOTPCREL(%rip), %rdi
	call *__libc_start_main@GOTPCREL(%rip)
	hlt
	.cfi_endproc
	.size translator_program_start, . - translator_program_start
)");
#elif defined(__aarch64__)
// At entry: sp points to argc, then argv, the environment and the auxiliary
// vector, 16-byte aligned already; x0 holds the loader's clean-up function.
// The frame pointer and the link register are 0 so that backtraces end here.
asm(R"(
	.text
	.globl translator_program_start
	.hidden translator_program_start
	.type translator_program_start, %function
translator_program_start:
	.cfi_startproc
	.cfi_undefined x30
	mov x29, xzr
	mov x30, xzr
	mov x5, x0
	ldr x1, [sp]
	add x2, sp, #8
	mov x6, sp
	mov x3, xzr
	mov x4, xzr
	adrp x0, :got:main
	ldr x0, [x0, :got_lo12:main]
	bl __libc_start_main
	brk #0
	.cfi_endproc
	.size translator_program_start, . - translator_program_start
)");
#elif defined(__s390x__)
// At entry: %r15 points to argc, then argv, the environment and the
// auxiliary vector; %r14 holds the loader's clean-up function. The first
// five arguments go in %r2-%r6, the clean-up function and the end of the
// stack in the caller's frame after its 160-byte register save area; the
// frame's back chain is 0 so that backtraces end here.
asm(R"(
	.text
	.globl translator_program_start
	.hidden translator_program_start
	.type translator_program_start, @function
translator_program_start:
	.cfi_startproc
	.cfi_undefined %r14
	lg %r3, 0(%r15)
	la %r4, 8(%r15)
	lghi %r0, -16
	ngr %r15, %r0
	aghi %r15, -176
	xc 0(8, %r15), 0(%r15)
	stg %r14, 160(%r15)
	stg %r15, 168(%r15)
	lghi %r5, 0
	lghi %r6, 0
	larl %r2, main@GOTENT
	lg %r2, 0(%r2)
	brasl %r14, __libc_start_main@PLT
	.word 0
	.cfi_endproc
	.size translator_program_start, . - translator_program_start
)");
#else
#error "no program start code for this processor"
#endif
