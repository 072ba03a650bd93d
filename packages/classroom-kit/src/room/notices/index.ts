export * from './toastQueue';
export { useToasts, type Toasts } from './useToasts';
